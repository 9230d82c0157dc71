// A file that the library appends to while it runs (the motion recording).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KELMASDK::platform {

class AppendFile {
 public:
  AppendFile() noexcept = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Creates the file at the UTF-8 path, or empties an existing one. Only a regular file is
  // taken (on POSIX one of this user): a link (on Windows a reparse point), FIFO, pipe, device,
  // directory or socket is refused without being opened for writing, and no call waits on a
  // reader at the other end. False, with the reason in `error`, when it cannot.
  bool Create(const std::string& path, std::string& error);
  // Writes all the bytes; false when the system took fewer (full disk, size limit, I/O error).
  // A false leaves whatever part was written in the file.
  bool Append(const void* data, std::size_t size) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept;

 private:
  intptr_t handle_ = -1;
};

}  // namespace KELMASDK::platform

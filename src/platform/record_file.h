// A file that the library appends to while it runs (the motion recording).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace KELMASDK::platform {

// What tells one file from another whatever path names it (links, "." and ".." parts, case
// variants, hard links): the device (volume) and the file's number on it.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

class AppendFile {
 public:
  AppendFile() noexcept = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Creates the file at the UTF-8 path, or empties an existing one. Only a regular file is
  // taken (on POSIX one of this user): a link (on Windows a reparse point), FIFO, pipe, device,
  // directory or socket is refused without being opened for writing, and no call waits on a
  // reader at the other end. False, with the reason in `error`, when it cannot. `mayWrite` is
  // asked with the open file's identity before anything is emptied: false leaves the file as
  // it was, and Create returns false with `error` empty.
  bool Create(const std::string& path, std::string& error,
              const std::function<bool(const FileIdentity&)>& mayWrite);
  // Writes all the bytes; false when the system took fewer (full disk, size limit, I/O error).
  // A false leaves whatever part was written in the file.
  bool Append(const void* data, std::size_t size) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept;

 private:
  intptr_t handle_ = -1;
};

}  // namespace KELMASDK::platform

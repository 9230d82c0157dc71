// A recording file read from start to end in pieces (a recording may be far larger than memory
// would hold at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KELMASDK::platform {

class RecordingInput {
 public:
  RecordingInput() noexcept = default;
  ~RecordingInput();
  RecordingInput(const RecordingInput&) = delete;
  RecordingInput& operator=(const RecordingInput&) = delete;

  // Opens the regular file at the UTF-8 path for reading. A FIFO, device or folder is refused
  // without waiting on it. False, with the reason in `error`, when it cannot.
  bool Open(const std::string& path, std::string& error);
  // Reads up to `size` bytes at the current place; the count read, 0 at the end, -1 on a read
  // error.
  int64_t Read(void* data, std::size_t size) noexcept;
  // Back to the first byte; false when the system refuses.
  bool Rewind() noexcept;
  void Close() noexcept;

 private:
  intptr_t handle_ = -1;
};

}  // namespace KELMASDK::platform

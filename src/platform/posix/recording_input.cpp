#include "platform/recording_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KELMASDK::platform {

RecordingInput::~RecordingInput() { Close(); }

bool RecordingInput::Open(const std::string& path, std::string& error) {
  Close();
  // Without waiting: opening a FIFO for reading would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? "it is a directory, not a regular file"
                                    : "it is not a regular file";
    close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

int64_t RecordingInput::Read(void* data, std::size_t size) noexcept {
  if (handle_ < 0) {
    return -1;
  }
  for (;;) {
    const ssize_t count = read(static_cast<int>(handle_), data, size);
    if (count >= 0) {
      return count;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

bool RecordingInput::Rewind() noexcept {
  return handle_ >= 0 && lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0;
}

void RecordingInput::Close() noexcept {
  if (handle_ >= 0) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

}  // namespace KELMASDK::platform

#include "platform/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KELMASDK::platform {

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Create(const std::string& path, std::string& error) {
  Close();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::Append(const void* data, std::size_t size) noexcept {
  if (handle_ < 0) {
    return false;
  }
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // A file size limit gives EFBIG here once SIGXFSZ is ignored; a full disk gives ENOSPC.
    const ssize_t count = write(static_cast<int>(handle_), bytes + done, size - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void AppendFile::Close() noexcept {
  if (handle_ >= 0) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

bool AppendFile::IsOpen() const noexcept { return handle_ >= 0; }

}  // namespace KELMASDK::platform

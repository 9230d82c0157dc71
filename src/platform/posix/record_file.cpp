#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KELMASDK::platform {
namespace {

// Why a file of this kind is not taken: only a regular file is.
std::string Kind(mode_t mode) {
  if (S_ISLNK(mode)) {
    return "it is a symbolic link, and links are not followed";
  }
  if (S_ISFIFO(mode)) {
    return "it is a FIFO, not a regular file";
  }
  if (S_ISDIR(mode)) {
    return "it is a directory, not a regular file";
  }
  if (S_ISSOCK(mode)) {
    return "it is a socket, not a regular file";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "it is a device, not a regular file";
  }
  return "it is not a regular file";
}

// Empty when the open file may be recorded to: a regular file of this user.
std::string Refusal(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) {
    return Kind(status.st_mode);
  }
  if (status.st_uid != geteuid()) {
    return "it belongs to another user";
  }
  return {};
}

// The reason for a failed open: the kind of what stands at the path when that says more than
// the system's own text.
std::string OpenFailure(const std::string& path, int code) {
  struct stat status {};
  if ((code == ELOOP || code == ENXIO || code == EISDIR || code == EWOULDBLOCK) &&
      lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return Kind(status.st_mode);
  }
  return std::strerror(code);
}

constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

}  // namespace

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Create(const std::string& path, std::string& error,
                        const std::function<bool(const FileIdentity&)>& mayWrite) {
  Close();
  // What already stands at the path is looked at before anything opens it: opening a FIFO can
  // wait for a reader, opening a device can act on it.
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    error = Kind(status.st_mode);
    return false;
  }
  // A new file is made only where no name stands (a link planted there is not followed); an
  // existing one is opened without waiting and without following a link, looked at through
  // its descriptor, and emptied only then. Two tries: the name may come or go in between.
  int fd = -1;
  bool created = false;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      created = true;
      break;
    }
    if (errno != EEXIST) {
      error = OpenFailure(path, errno);
      return false;
    }
    fd = open(path.c_str(), kFlags | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT) {
      error = OpenFailure(path, errno);
      return false;
    }
  }
  if (fd < 0) {
    error = std::strerror(ENOENT);
    return false;
  }
  if (fstat(fd, &status) != 0) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  error = Refusal(status);
  if (error.empty() && !mayWrite(FileIdentity{static_cast<uint64_t>(status.st_dev),
                                              static_cast<uint64_t>(status.st_ino)})) {
    close(fd);
    return false;
  }
  const int flags = error.empty() ? fcntl(fd, F_GETFL) : -1;
  if (error.empty() && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
                        (!created && ftruncate(fd, 0) != 0))) {
    error = std::strerror(errno);
  }
  if (!error.empty()) {
    close(fd);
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

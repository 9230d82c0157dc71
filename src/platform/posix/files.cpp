#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

namespace KELMASDK::platform {
namespace {

struct SplitPath {
  std::string folder;
  std::string name;
};

SplitPath Split(const std::string& bytes) {
  const std::size_t slash = bytes.rfind('/');
  if (slash == std::string::npos) {
    return {".", bytes};
  }
  std::string folder = bytes.substr(0, slash);
  // A trailing slash would make the open follow a symbolic link in the folder's place.
  while (!folder.empty() && folder.back() == '/') {
    folder.pop_back();
  }
  return {folder.empty() ? "/" : folder, bytes.substr(slash + 1)};
}

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// The temporary folder is shared with every local user, so the library's folder in it must
// be a real directory of this user that nobody else can write; anything else could hand the
// file to, or read it from, someone else. Later opens go through the descriptor, so the
// folder cannot be swapped between the check and the use.
int OpenPrivateFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string TempFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = (tmpdir != nullptr && tmpdir[0] != '\0') ? tmpdir : "/tmp";
  if (folder.back() != '/') {
    folder.push_back('/');
  }
  return folder;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  try {
    const SplitPath parts = Split(path);
    const Descriptor folder(OpenPrivateFolder(parts.folder));
    if (folder.get() < 0 || parts.name.empty()) {
      return std::nullopt;
    }
    const Descriptor file(
        openat(folder.get(), parts.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || !IsRegularFile(file.get())) {
      return std::nullopt;
    }
    std::string content;
    char buffer[512];
    for (;;) {
      const ssize_t count = read(file.get(), buffer, sizeof(buffer));
      if (count > 0) {
        content.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0) {
        return content;
      } else if (errno != EINTR) {
        return std::nullopt;
      }
    }
  } catch (...) {
    return std::nullopt;
  }
}

void WriteSmallFile(const std::string& path, const std::string& bytes) {
  try {
    const SplitPath parts = Split(path);
    const std::size_t slash = parts.folder.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      mkdir(parts.folder.substr(0, slash).c_str(), 0700);
    }
    mkdir(parts.folder.c_str(), 0700);
    const Descriptor folder(OpenPrivateFolder(parts.folder));
    if (folder.get() < 0 || parts.name.empty()) {
      return;
    }
    const Descriptor file(openat(folder.get(), parts.name.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                 0600));
    if (file.get() < 0 || !IsRegularFile(file.get())) {
      return;
    }
    fchmod(file.get(), 0600);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t count = write(file.get(), bytes.data() + done, bytes.size() - done);
      if (count > 0) {
        done += static_cast<std::size_t>(count);
      } else if (count < 0 && errno != EINTR) {
        return;
      }
    }
  } catch (...) {
  }
}

int RemoveSmallFile(const std::string& path) {
  try {
    if (unlink(path.c_str()) == 0) {
      return 1;
    }
    return errno == ENOENT ? 0 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace KELMASDK::platform

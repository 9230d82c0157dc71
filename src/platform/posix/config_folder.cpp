#include "platform/config_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace KELMASDK::platform {

std::string LastingProfileFolder() {
  // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      return std::string();
    }
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  return base + "/kelma/profiles";
}

std::string MakeFolders(const std::string& path) {
  if (path.empty()) {
    return "no folder is named";
  }
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return part + " cannot be created: " + std::strerror(errno);
    }
    if (slash == std::string::npos) {
      break;
    }
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return path + " is not a folder";
  }
  if (access(path.c_str(), W_OK) != 0) {
    return path + " is not writable: " + std::strerror(errno);
  }
  return std::string();
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes, bool replace) {
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 && (!replace || !S_ISREG(existing.st_mode))) {
    return S_ISREG(existing.st_mode) ? path + " exists" : path + " exists and is not a file";
  }
  const std::string temporary = path + ".new";
  unlink(temporary.c_str());
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return temporary + " cannot be created: " + std::strerror(errno);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno != EINTR) {
      const std::string why = std::strerror(errno);
      close(fd);
      unlink(temporary.c_str());
      return temporary + " cannot be written: " + why;
    }
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    unlink(temporary.c_str());
    return temporary + " cannot be written: " + std::strerror(errno);
  }
  // link() fails on an existing name, rename() replaces it.
  const bool moved = replace ? rename(temporary.c_str(), path.c_str()) == 0
                             : link(temporary.c_str(), path.c_str()) == 0;
  const std::string why = moved ? std::string() : path + ": " + std::strerror(errno);
  unlink(temporary.c_str());
  return why;
}

}  // namespace KELMASDK::platform

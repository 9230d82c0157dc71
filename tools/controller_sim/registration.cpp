#include "registration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace KELMASDK::sim {
namespace {

constexpr const char* kPrefix = "kelma_simulator_";

std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  return folder;
}

// Removes the registrations whose process is gone or is another one now (its start time
// differs); returns how many.
int RemoveStale(const std::string& folder) {
  int removed = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return 0;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kPrefix, 0) != 0 || name.size() < 4 ||
        name.compare(name.size() - 4, 4, ".txt") != 0) {
      continue;
    }
    const std::string path = folder + "/" + name;
    std::ifstream file(path);
    std::string port;
    std::string pid;
    std::string start;
    std::getline(file, port);
    std::getline(file, pid);
    std::getline(file, start);
    const long number = std::strtol(pid.c_str(), nullptr, 10);
    if (start.empty() || ProcessStartTime(number) != start) {
      removed += unlink(path.c_str()) == 0 ? 1 : 0;
    }
  }
  closedir(dir);
  return removed;
}

}  // namespace

std::string ProcessStartTime(long pid) {
  if (pid <= 0) {
    return std::string();
  }
  const std::string folder = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || info.st_uid != geteuid()) {
    return std::string();
  }
  std::ifstream file(folder + "/stat");
  std::string line;
  if (!std::getline(file, line) || line.rfind(')') == std::string::npos) {
    return std::string();
  }
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 22) {
      return field;
    }
  }
  return std::string();
}

Registration::Registration(const std::string& folder, const std::string& terminalPath) {
  const std::string base = Trimmed(folder);
  if (terminalPath.rfind("/dev/", 0) != 0) {
    error_ = terminalPath + " is not below /dev";
    return;
  }
  mkdir(base.c_str(), 0700);
  struct stat info {};
  if (lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error_ = base + " is not a folder of this user alone";
    return;
  }
  stale_ = RemoveStale(base);
  const long pid = static_cast<long>(getpid());
  const std::string content =
      terminalPath.substr(5) + "\n" + std::to_string(pid) + "\n" + ProcessStartTime(pid) + "\n";
  path_ = base + "/" + kPrefix + std::to_string(pid) + ".txt";
  const std::string temporary = path_ + ".new";
  unlink(temporary.c_str());
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  if (fd >= 0) {
    written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    written = close(fd) == 0 && written;
  }
  if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
    error_ = path_ + " cannot be written: " + std::strerror(errno);
    unlink(temporary.c_str());
    path_.clear();
  }
}

Registration::~Registration() {
  if (!path_.empty()) {
    unlink(path_.c_str());
  }
}

}  // namespace KELMASDK::sim

#include "platform/simulator_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

namespace KELMASDK::platform {
namespace {

constexpr const char* kPrefix = "kelma_simulator_";
constexpr const char* kSuffix = ".txt";

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The registration's three lines, read through the folder's descriptor; empty when it is not a
// small regular file of this user.
std::string ReadRegistration(int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::string();
  }
  struct stat info {};
  std::string content;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
      info.st_size < 256) {
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.assign(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return content;
}

// A pseudo-terminal's slave of this user: a character device below /dev/pts.
bool IsOwnPseudoTerminal(const std::string& port) {
  if (port.rfind("pts/", 0) != 0 || !AllDigits(port.substr(4))) {
    return false;
  }
  struct stat info {};
  return lstat(("/dev/" + port).c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
         info.st_uid == geteuid();
}

}  // namespace

std::string SimulatorRegistrationName(long pid) { return kPrefix + std::to_string(pid) + kSuffix; }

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
  if (!std::getline(file, line)) {
    return std::string();
  }
  // The name in parentheses may hold blanks and parentheses: the fields after the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) {
    return std::string();
  }
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Field 3 (the state) is the first after the name; the start time is field 22.
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 22) {
      return AllDigits(field) ? field : std::string();
    }
  }
  return std::string();
}

std::vector<std::string> RegisteredSimulatorPorts(const std::string& folder) {
  std::vector<std::pair<long, std::string>> found;
  try {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    }
    if (path.empty()) {
      return {};
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return {};
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      close(fd);
      return {};
    }
    // The listing owns a descriptor of its own; fd stays for the reads.
    struct CloseDir {
      void operator()(DIR* open) const noexcept { closedir(open); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(fdopendir(dup(fd)));
    while (dir) {
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        break;
      }
      const std::string name = entry->d_name;
      const std::size_t prefix = std::string(kPrefix).size();
      const std::size_t suffix = std::string(kSuffix).size();
      if (name.size() <= prefix + suffix || name.rfind(kPrefix, 0) != 0 ||
          name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
        continue;
      }
      const std::string id = name.substr(prefix, name.size() - prefix - suffix);
      std::istringstream lines(ReadRegistration(fd, name));
      std::string port;
      std::string pid;
      std::string start;
      if (!AllDigits(id) || !std::getline(lines, port) || !std::getline(lines, pid) ||
          !std::getline(lines, start) || pid != id || !AllDigits(start)) {
        continue;
      }
      const long number = std::strtol(pid.c_str(), nullptr, 10);
      if (ProcessStartTime(number) != start || !IsOwnPseudoTerminal(port)) {
        continue;
      }
      found.emplace_back(number, port);
    }
    close(fd);
  } catch (...) {
    return {};
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> ports;
  for (auto& [pid, port] : found) {
    ports.push_back(std::move(port));
  }
  return ports;
}

}  // namespace KELMASDK::platform

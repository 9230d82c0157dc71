#include "platform/port_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace KELMASDK::platform {
namespace {

std::string ResolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// The 8250 driver registers a fixed number of ports whether or not a UART is behind them; an
// empty slot reports the type PORT_UNKNOWN.
bool Has8250Hardware(const std::string& name) {
  const std::string path = "/dev/" + name;
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A port held exclusively by another program is real; it is listed so that the open
    // failure is reported where it is probed.
    return errno == EBUSY;
  }
  serial_struct info{};
  const bool present = ioctl(fd, TIOCGSERIAL, &info) != 0 || info.type != PORT_UNKNOWN;
  close(fd);
  return present;
}

bool IsSerialDevice(const std::string& name) {
  const std::string base = "/sys/class/tty/" + name;
  // Virtual terminals, pseudo-terminals and the console have no device behind them.
  const std::string device = ResolvedPath(base + "/device");
  if (device.empty()) {
    return false;
  }
  const std::string driver = ResolvedPath(base + "/device/driver");
  const bool is8250 =
      device.find("/serial8250") != std::string::npos || driver.ends_with("/serial8250");
  return !is8250 || Has8250Hardware(name);
}

}  // namespace

std::vector<std::string> ListSystemSerialPorts() {
  std::vector<std::string> names;
  struct CloseDir {
    void operator()(DIR* open) const noexcept { closedir(open); }
  };
  const std::unique_ptr<DIR, CloseDir> dir(opendir("/sys/class/tty"));
  if (!dir) {
    return {};
  }
  try {
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name.find('/') != std::string::npos) {
        continue;
      }
      if (IsSerialDevice(name)) {
        names.push_back(name);
      }
    }
  } catch (...) {
    return {};
  }
  // readdir has no stable order; sorting gives every discovery the same sequence.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace KELMASDK::platform

#include "platform/port_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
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
// empty slot reports the type PORT_UNKNOWN (0) in sysfs. The attribute is read rather than the
// device opened, so that listing the ports opens none of them (an open can raise the modem
// lines of a port that another program is about to use). Where the attribute cannot be read,
// the port is listed: its probe then tells.
bool Has8250Hardware(const std::string& name) {
  const int fd = open(("/sys/class/tty/" + name + "/type").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  char text[16] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) {
    return true;
  }
  char* end = nullptr;
  const long type = std::strtol(text, &end, 10);
  return end == text || type != PORT_UNKNOWN;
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

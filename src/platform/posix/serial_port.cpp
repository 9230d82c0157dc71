#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "platform/clock.h"
#include "platform/utf8.h"

namespace KELMASDK::platform {
namespace {

// A descriptor keeps no time-outs of its own, so the port's record carries them, and the
// terminal's settings, so that a read can change the byte count that wakes it without reading
// them back.
struct PosixPort {
  int fd;
  uint32_t readMs;
  uint32_t writeMs;
  termios settings;
  // What the terminal's VMIN holds: how many bytes make poll report it readable.
  cc_t wakeCount;
};

// The most bytes that the terminal can be asked to gather before it wakes a reader.
constexpr std::size_t kMaxWakeCount = 255;

// One byte's time at 115200 baud, 10 bits a byte, rounded up.
constexpr int64_t kByteTimeNs = 86'806;

// How long after the read starts a reply line may begin: the command's own bytes on the line and
// the controller's turn-around.
constexpr int64_t kLineStartMs = 3;

PosixPort* Record(PortHandle port) noexcept { return reinterpret_cast<PosixPort*>(port); }

// Milliseconds left until the deadline, rounded up so that poll never returns early.
int MsUntil(int64_t deadlineNs) noexcept {
  const int64_t left = deadlineNs - MonotonicNowNs();
  if (left <= 0) {
    return 0;
  }
  const int64_t ms = (left + 999'999) / 1'000'000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool IsUnix98PtySlave(dev_t device) noexcept {
  const unsigned int major = ::major(device);
  return major >= 136 && major <= 143;
}

// A character device is a terminal when sysfs files it under the tty class (pseudo-terminal
// slaves have no sysfs entry and are known by their major number). Opening any other device
// could have effects of its own (a watchdog starts counting when opened).
bool IsTerminalDevice(dev_t device) {
  if (IsUnix98PtySlave(device)) {
    return true;
  }
  const std::string link = "/sys/dev/char/" + std::to_string(::major(device)) + ":" +
                           std::to_string(::minor(device)) + "/subsystem";
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
  if (length <= 0) {
    return false;
  }
  const std::string_view subsystem(target, static_cast<std::size_t>(length));
  return subsystem.ends_with("/tty");
}

int OpenTerminal(const std::wstring& portName) {
  if (portName.empty() || portName.find(L'\0') != std::wstring::npos) {
    return -1;
  }
  const std::string path = "/dev/" + ToUtf8(portName);
  struct stat named {};
  if (stat(path.c_str(), &named) != 0 || !S_ISCHR(named.st_mode) ||
      !IsTerminalDevice(named.st_rdev)) {
    return -1;
  }
  // Non-blocking: the open does not wait for a carrier, and reads and writes wait in poll.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat opened {};
  termios settings{};
  const bool sameDevice =
      fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == named.st_rdev;
  // Another holder refuses the open, as a port opened without sharing does on Windows.
  // TIOCEXCL stops other openers but not root; the lock covers cooperating programs of any user.
  if (!sameDevice || tcgetattr(fd, &settings) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  ioctl(fd, TIOCEXCL);
  return fd;
}

}  // namespace

PortHandle OpenPort(const std::wstring& portName) noexcept {
  try {
    const int fd = OpenTerminal(portName);
    if (fd < 0) {
      return kInvalidPort;
    }
    auto* port = new (std::nothrow) PosixPort{fd, 500, 500, termios{}, 0};
    if (port == nullptr) {
      ioctl(fd, TIOCNXCL);
      close(fd);
      return kInvalidPort;
    }
    return reinterpret_cast<PortHandle>(port);
  } catch (...) {
    return kInvalidPort;
  }
}

void ConfigurePort(PortHandle port) noexcept {
  PosixPort& record = *Record(port);
  const int fd = record.fd;
  termios& settings = record.settings;
  if (tcgetattr(fd, &settings) != 0) {
    return;
  }
  // Raw bytes both ways; flow control stays as the driver had it.
  cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  // VMIN 1 (no inter-byte timer): poll reports the terminal readable at its first byte; a read
  // that expects a whole line raises it (SetWakeCount). Reads never block (O_NONBLOCK).
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B115200);
  cfsetospeed(&settings, B115200);
  if (tcsetattr(fd, TCSANOW, &settings) == 0) {
    record.wakeCount = 1;
  }
}

void SetPortTimeouts(PortHandle port, uint32_t readMs, uint32_t writeMs) noexcept {
  Record(port)->readMs = readMs;
  Record(port)->writeMs = writeMs;
}

void PurgeReceived(PortHandle port) noexcept { tcflush(Record(port)->fd, TCIFLUSH); }

void WritePort(PortHandle port, const char* data, std::size_t size) noexcept {
  const PosixPort& record = *Record(port);
  const int64_t deadline = MonotonicNowNs() + int64_t{record.writeMs} * 1'000'000;
  while (size > 0) {
    const ssize_t written = write(record.fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    }
    pollfd entry{record.fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, MsUntil(deadline));
    if (ready == 0 || (ready < 0 && errno != EINTR) ||
        (ready > 0 && (entry.revents & POLLOUT) == 0)) {
      return;
    }
  }
}

namespace {

// With no inter-byte timer, the terminal's line discipline reports the terminal readable to poll
// only once `count` bytes wait (or it hangs up), so that the bytes of a line arriving one by one
// do not each wake the reader.
void SetWakeCount(PosixPort& record, std::size_t count) noexcept {
  const auto wanted = static_cast<cc_t>(std::clamp<std::size_t>(count, 1, kMaxWakeCount));
  if (record.wakeCount == wanted || record.wakeCount == 0) {
    return;
  }
  termios settings = record.settings;
  settings.c_cc[VMIN] = wanted;
  if (tcsetattr(record.fd, TCSANOW, &settings) == 0) {
    record.wakeCount = wanted;
  }
}

// Takes what has arrived, null bytes left out: 0 also when only null bytes came or nothing could
// be read (-1 for a hang-up: readable yet empty).
ssize_t TakeArrived(const PosixPort& record, char* buffer, std::size_t capacity) noexcept {
  for (;;) {
    const ssize_t count = read(record.fd, buffer, capacity);
    if (count > 0) {
      // Null bytes are line noise to this protocol; the Windows driver drops them too.
      return std::remove(buffer, buffer + count, '\0') - buffer;
    }
    if (count == 0) {
      return -1;
    }
    if (errno != EINTR) {
      return errno == EAGAIN ? 0 : -1;
    }
  }
}

}  // namespace

ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity,
                    std::size_t wanted) noexcept {
  PosixPort& record = *Record(port);
  // Null bytes do not count as arrivals: they are dropped and the wait goes on to the same
  // deadline.
  const int64_t start = MonotonicNowNs();
  const int64_t deadline = start + int64_t{record.readMs} * 1'000'000;
  wanted = std::clamp<std::size_t>(wanted, 1, std::min(capacity, kMaxWakeCount));
  // A line expected whole is waited for as long as its bytes take at line speed and a pause;
  // then what has come of it is taken, or, when nothing has, the wait goes on for a first byte.
  int64_t lineDeadline = -1;
  if (wanted > 1) {
    lineDeadline = std::min(deadline, start + static_cast<int64_t>(wanted) * kByteTimeNs +
                                          int64_t{kLinePauseMs} * 1'000'000 +
                                          int64_t{kLineStartMs} * 1'000'000);
  }
  SetWakeCount(record, wanted);
  for (;;) {
    pollfd entry{record.fd, POLLIN, 0};
    const int ready = poll(&entry, 1, MsUntil(lineDeadline >= 0 ? lineDeadline : deadline));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return ReadResult{0, true};
    }
    if (ready == 0) {
      if (lineDeadline < 0) {
        return ReadResult{};
      }
      // The line has not come whole: take what has come of it, or wait for its first byte.
      int waiting = 0;
      if (ioctl(record.fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        const ssize_t count = TakeArrived(record, buffer, capacity);
        if (count > 0) {
          return ReadResult{static_cast<std::size_t>(count), false};
        }
        if (count < 0) {
          return ReadResult{0, true};
        }
      }
      lineDeadline = -1;
      SetWakeCount(record, 1);
      continue;
    }
    // Readable, hung up or failed: what has arrived is taken first, a hang-up seen after it.
    const ssize_t count = TakeArrived(record, buffer, capacity);
    if (count > 0) {
      return ReadResult{static_cast<std::size_t>(count), false};
    }
    if (count < 0 || (entry.revents & POLLIN) == 0) {
      // Hung up or failed, with nothing left to read.
      return ReadResult{0, true};
    }
  }
}

void ClosePort(PortHandle port) noexcept {
  if (port == kInvalidPort || port == 0) {
    return;
  }
  PosixPort* record = Record(port);
  // Exclusive mode belongs to the terminal, not to this descriptor: clear it, or the next
  // opener is refused while anyone else still holds the terminal.
  ioctl(record->fd, TIOCNXCL);
  close(record->fd);
  delete record;
}

}  // namespace KELMASDK::platform

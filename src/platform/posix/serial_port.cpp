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

namespace KELMASDK::platform {
namespace {

// A descriptor keeps no time-outs of its own, so the port's record carries them.
struct PosixPort {
  int fd;
  uint32_t readMs;
  uint32_t writeMs;
  // The last line expected whole came at line speed (or in pieces), not at once: the next one is
  // slept through to the moment it can have come, except every kLookAhead-th line, which is
  // waited for by its first byte again. Either way no line is read later than its own bytes'
  // time on the wire allows, and what is still missing then is waited for on the port.
  bool paced;
  uint8_t linesSinceLook;
  // The terminal's VMIN as last set: a poll reports the port readable once this many bytes
  // have come (or the other end hung up). 0 until the port is configured: left alone.
  uint8_t readableAt;
  // The terminal's settings as last made, so that VMIN changes without reading them back.
  termios settings;
};

constexpr uint8_t kLookAhead = 64;
// A line that runs on past the length expected is slept through in steps of this many bytes'
// time (about 2 ms), so that its end is read at most one step late.
constexpr std::size_t kLongLineStep = 23;
// What a wait for the rest of a line allows beyond the rest's time before looking again: a line
// shorter than expected is seen complete at most that late.
constexpr int64_t kRestSlackNs = 2 * kByteTimeNs;
// How long before a line is due the port is watched for it: 3 bytes, a few wake-ups in the
// kernel for a line at line speed, none that return.
constexpr int64_t kWatchBeforeDueNs = 3 * kByteTimeNs;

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

int OpenTerminal(const std::string& portName) {
  if (portName.empty() || portName.find('\0') != std::string::npos) {
    return -1;
  }
  const std::string path = "/dev/" + portName;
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

PortHandle OpenPort(const std::string& portName) noexcept {
  try {
    const int fd = OpenTerminal(portName);
    if (fd < 0) {
      return kInvalidPort;
    }
    auto* port = new (std::nothrow) PosixPort{fd, 500, 500, false, 0, 0, {}};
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
  const int fd = Record(port)->fd;
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    return;
  }
  // Raw bytes both ways; flow control stays as the driver had it.
  cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  // No inter-byte timer, and a read would wait for one byte: on this non-blocking descriptor a
  // read of nothing then fails with EAGAIN, and only a hang-up reads as 0 bytes.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B115200);
  cfsetospeed(&settings, B115200);
  if (tcsetattr(fd, TCSANOW, &settings) == 0) {
    Record(port)->settings = settings;
    Record(port)->readableAt = 1;
  }
}

void SetPortTimeouts(PortHandle port, uint32_t readMs, uint32_t writeMs) noexcept {
  Record(port)->readMs = readMs;
  Record(port)->writeMs = writeMs;
}

void PurgeReceived(PortHandle port) noexcept { tcflush(Record(port)->fd, TCIFLUSH); }

std::size_t WritePort(PortHandle port, const char* data, std::size_t size) noexcept {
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
      return 0;
    }
    pollfd entry{record.fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, MsUntil(deadline));
    if (ready == 0 || (ready < 0 && errno != EINTR) ||
        (ready > 0 && (entry.revents & POLLOUT) == 0)) {
      return 0;
    }
  }
  int queued = 0;
  return ioctl(record.fd, TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued)
                                                                : 0;
}

namespace {

// Takes what has arrived, null bytes left out: 0 also when only null bytes came or nothing had;
// -1 when the port failed or the other end has hung up.
ssize_t TakeArrived(int fd, char* buffer, std::size_t capacity) noexcept {
  for (;;) {
    const ssize_t count = read(fd, buffer, capacity);
    if (count > 0) {
      // Null bytes are line noise to this protocol; the Windows driver drops them too.
      return std::remove(buffer, buffer + count, '\0') - buffer;
    }
    if (count == 0) {
      // Readable but empty: the other end has hung up.
      return -1;
    }
    if (errno != EINTR) {
      return errno == EAGAIN ? 0 : -1;
    }
  }
}

// A poll reports the terminal readable once `bytes` bytes have come (VMIN; no inter-byte
// timer): one wake-up for a whole line. The setting is made only when it changes.
void ReadableAt(PosixPort& record, std::size_t bytes) noexcept {
  const auto count = static_cast<uint8_t>(std::clamp<std::size_t>(bytes, 1, UINT8_MAX));
  if (count == record.readableAt || record.readableAt == 0) {
    return;
  }
  termios settings = record.settings;
  settings.c_cc[VMIN] = count;
  if (tcsetattr(record.fd, TCSANOW, &settings) == 0) {
    record.settings = settings;
    record.readableAt = count;
  }
}

// How a wait on the port ended.
enum class Waited : uint8_t {
  // The deadline came, or the port became readable.
  Passed,
  // The port has hung up or failed.
  HungUp,
  // The stop signal was raised.
  Stopped,
};

// Waits until the deadline, or until the port is readable (`events` POLLIN) or has hung up or
// failed (with `events` 0 only that: bytes arriving meanwhile do not wake the thread), or until
// the stop signal `stopFd` (-1: none) is raised.
Waited WaitOnPort(int fd, short events, int64_t deadlineNs, int stopFd) noexcept {
  for (;;) {
    const int64_t left = deadlineNs - MonotonicNowNs();
    if (left <= 0) {
      return Waited::Passed;
    }
    const timespec wait{static_cast<time_t>(left / 1'000'000'000),
                        static_cast<long>(left % 1'000'000'000)};
    pollfd entries[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int ready = ppoll(entries, stopFd >= 0 ? 2 : 1, &wait, nullptr);
    if (ready > 0) {
      if (entries[1].revents != 0) {
        return Waited::Stopped;
      }
      const bool hungUp = (entries[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
                          (entries[0].revents & POLLIN) == 0;
      return hungUp ? Waited::HungUp : Waited::Passed;
    }
    if (ready == 0) {
      return Waited::Passed;
    }
    if (errno != EINTR) {
      return Waited::HungUp;
    }
  }
}

bool LineComplete(const char* buffer, std::size_t got, std::size_t wanted,
                  std::size_t capacity) noexcept {
  return got >= wanted || got == capacity || std::find(buffer, buffer + got, '\n') != buffer + got;
}

// What a take of a line brought: bytes (-1: the port hung up or failed, with nothing before it),
// and whether the stop signal ended it.
struct Taken {
  ssize_t count = 0;
  bool stopped = false;
};

// Takes the line the caller expects. A line that comes at once is waited for by its first byte,
// as any read; one that comes at line speed or in pieces is slept through until it can have come
// whole (`dueNs`), and what is still missing then is waited for on the port, which reports it
// readable once all of it is there. The thread wakes once for a line that arrives whole, and
// about twice for one that arrives at line speed. 0: nothing came.
Taken TakeLine(PosixPort& record, char* buffer, std::size_t capacity, std::size_t wanted,
               int64_t dueNs, int64_t deadline, int stopFd) noexcept {
  std::size_t got = 0;
  if (!record.paced || ++record.linesSinceLook >= kLookAhead) {
    record.linesSinceLook = 0;
    ReadableAt(record, 1);
    const Waited first = WaitOnPort(record.fd, POLLIN, deadline, stopFd);
    if (first == Waited::HungUp) {
      return Taken{-1, false};
    }
    const ssize_t count = TakeArrived(record.fd, buffer, capacity);
    if (count <= 0 || first == Waited::Stopped) {
      return Taken{count, first == Waited::Stopped};
    }
    got = static_cast<std::size_t>(count);
    record.paced = !LineComplete(buffer, got, wanted, capacity);
    if (!record.paced) {
      return Taken{static_cast<ssize_t>(got), false};
    }
  }
  // The sleep ends a little before the line is due, and the port is then watched for the whole
  // rest: a line that comes sooner than the wire's time (pieces handed on ahead of it) is read as
  // its last piece comes, one at line speed as its last byte comes. A hang-up ends the sleep;
  // the take reports it, after what came before it.
  bool stopped = WaitOnPort(record.fd, 0, std::min(deadline, dueNs - kWatchBeforeDueNs), stopFd) ==
                 Waited::Stopped;
  int64_t restDue = dueNs + kRestSlackNs;
  for (;;) {
    if (!stopped) {
      ReadableAt(record, std::min(wanted - got, capacity - got));
      stopped =
          WaitOnPort(record.fd, POLLIN, std::min(deadline, restDue), stopFd) == Waited::Stopped;
    }
    const ssize_t count = TakeArrived(record.fd, buffer + got, capacity - got);
    if (count < 0) {
      return Taken{got > 0 ? static_cast<ssize_t>(got) : -1, stopped};
    }
    got += static_cast<std::size_t>(count);
    if (stopped || LineComplete(buffer, got, wanted, capacity)) {
      return Taken{static_cast<ssize_t>(got), stopped};
    }
    // Nothing came in the rest's time: the line has paused, or has not begun; the caller waits
    // for its next byte and then sleeps through the rest from there.
    const int64_t now = MonotonicNowNs();
    if (count == 0 || now >= deadline) {
      return Taken{static_cast<ssize_t>(got), false};
    }
    restDue = now + static_cast<int64_t>(wanted - got) * kByteTimeNs + kRestSlackNs;
  }
}

// A line that has run on past the length expected: what has arrived is taken at once; when
// nothing has, its next bytes are slept through for one step, watching the port for a hang-up.
// 0: nothing came in that step either (the line has paused or ended).
Taken TakeLongLine(PosixPort& record, char* buffer, std::size_t capacity, int64_t deadline,
                   int stopFd) noexcept {
  if (const ssize_t count = TakeArrived(record.fd, buffer, capacity); count != 0) {
    return Taken{count, false};
  }
  const int64_t step = static_cast<int64_t>(std::min(kLongLineStep, capacity)) * kByteTimeNs;
  const Waited slept =
      WaitOnPort(record.fd, 0, std::min(deadline, MonotonicNowNs() + step), stopFd);
  return Taken{TakeArrived(record.fd, buffer, capacity), slept == Waited::Stopped};
}

}  // namespace

ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity, std::size_t wanted,
                    int64_t dueNs, StopSignalHandle stop) noexcept {
  PosixPort& record = *Record(port);
  const int stopFd = static_cast<int>(stop);
  // Null bytes do not count as arrivals: they are dropped and the wait goes on to the same
  // deadline.
  const int64_t deadline = MonotonicNowNs() + int64_t{record.readMs} * 1'000'000;
  if (capacity > 1 && dueNs > 0) {
    const Taken taken = wanted > 1
                            ? TakeLine(record, buffer, capacity, wanted, dueNs, deadline, stopFd)
                            : TakeLongLine(record, buffer, capacity, deadline, stopFd);
    if (taken.count != 0 || taken.stopped) {
      return taken.count >= 0
                 ? ReadResult{static_cast<std::size_t>(taken.count), false, taken.stopped}
                 : ReadResult{0, true, taken.stopped};
    }
  }
  ReadableAt(record, 1);
  for (;;) {
    const Waited waited = WaitOnPort(record.fd, POLLIN, deadline, stopFd);
    if (waited == Waited::HungUp) {
      return ReadResult{0, true};
    }
    const ssize_t count = TakeArrived(record.fd, buffer, capacity);
    if (count < 0) {
      return ReadResult{0, true};
    }
    if (count > 0 || waited == Waited::Stopped) {
      return ReadResult{static_cast<std::size_t>(count), false, waited == Waited::Stopped};
    }
    if (MonotonicNowNs() >= deadline) {
      return ReadResult{};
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

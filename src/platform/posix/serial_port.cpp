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
  // Lines expected whole have come at line speed (or in pieces), not at once: the next one is
  // slept through from the read's start, except every kLookAhead-th line, which is waited for
  // by its first byte again.
  bool paced;
  uint8_t linesSinceLook;
  // How long after the line's time the last byte of a paced line comes, as the port has learned
  // it (below 0: before it, as pieces of a USB adapter come): the line's time counts its bytes
  // but the last at 115200 baud from the read's start.
  int64_t lastByteLateNs;
};

constexpr uint8_t kLookAhead = 64;

// One byte's time at 115200 baud, 10 bits a byte, rounded up.
constexpr int64_t kByteTimeNs = 86'806;

// The learning of lastByteLateNs, which starts at the end of the line's whole time and half a
// byte's: a line found whole when its time is slept through moves the next wake-up a small step
// earlier, one still missing bytes moves it a step three times as large later, so that about one
// line in four has its last bytes waited for as they come and the others are read close behind
// their last byte. The steps stay small whatever a line missed, so that one stall of the sender
// does not make the lines after it wait long.
constexpr int64_t kLateStartNs = kByteTimeNs + kByteTimeNs / 2;
constexpr int64_t kEarlierNs = 5'000;
constexpr int64_t kLaterNs = 3 * kEarlierNs;
// A rest of the line this short is waited for by its bytes rather than slept through.
constexpr std::size_t kRestWaitedFor = 3;
// The lateness learned stays within this much either way of the line's time.
constexpr int64_t kLatestNs = 4'000'000;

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
    auto* port = new (std::nothrow) PosixPort{fd, 500, 500, false, 0, kLateStartNs};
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
  tcsetattr(fd, TCSANOW, &settings);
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

// Waits until the deadline; with a descriptor, also until it is readable (or hangs up). Without
// one the terminal's bytes, arriving one by one meanwhile, do not wake the thread.
void WaitUntil(int fd, int64_t deadlineNs) noexcept {
  for (;;) {
    const int64_t left = deadlineNs - MonotonicNowNs();
    if (left <= 0) {
      return;
    }
    const timespec wait{static_cast<time_t>(left / 1'000'000'000),
                        static_cast<long>(left % 1'000'000'000)};
    pollfd entry{fd, POLLIN, 0};
    if (ppoll(fd >= 0 ? &entry : nullptr, fd >= 0 ? 1 : 0, &wait, nullptr) >= 0 || errno != EINTR) {
      return;
    }
  }
}

bool LineComplete(const char* buffer, std::size_t got, std::size_t wanted,
                  std::size_t capacity) noexcept {
  return got >= wanted || got == capacity || std::find(buffer, buffer + got, '\n') != buffer + got;
}

// Takes the line the caller expects. A line that comes at once is waited for by its first byte,
// as any read; one that comes at line speed or in pieces is slept through until its last byte is
// due (its bytes' time at 115200 baud and what the port has learned of the line's lateness),
// then the rest, while bytes keep coming, in the time the rest takes, its last byte as it comes.
// The thread wakes once for a line that arrives whole or at an even pace. 0: nothing came.
ssize_t TakeLine(PosixPort& record, char* buffer, std::size_t capacity, std::size_t wanted,
                 int64_t deadline) noexcept {
  const int64_t start = MonotonicNowNs();
  const bool look = !record.paced || ++record.linesSinceLook >= kLookAhead;
  std::size_t got = 0;
  if (look) {
    record.linesSinceLook = 0;
    WaitUntil(record.fd, deadline);
    const ssize_t count = TakeArrived(record.fd, buffer, capacity);
    if (count <= 0) {
      return count;
    }
    got = static_cast<std::size_t>(count);
    record.paced = !LineComplete(buffer, got, wanted, capacity);
    if (!record.paced) {
      return static_cast<ssize_t>(got);
    }
  } else {
    const int64_t due =
        start + static_cast<int64_t>(wanted - 1) * kByteTimeNs + record.lastByteLateNs;
    WaitUntil(-1, std::min(deadline, std::max(start, due)));
  }
  for (bool firstLook = !look;; firstLook = false) {
    const ssize_t count = TakeArrived(record.fd, buffer + got, capacity - got);
    if (count < 0) {
      return got > 0 ? static_cast<ssize_t>(got) : -1;
    }
    got += static_cast<std::size_t>(count);
    const int64_t now = MonotonicNowNs();
    const bool complete = LineComplete(buffer, got, wanted, capacity);
    if (firstLook) {
      record.lastByteLateNs = std::clamp<int64_t>(
          record.lastByteLateNs + (complete ? -kEarlierNs : kLaterNs), -kLatestNs, kLatestNs);
    }
    if (complete) {
      return static_cast<ssize_t>(got);
    }
    // Nothing more came in the rest's time: the line has paused, or has not begun.
    if ((count == 0 && !firstLook) || now >= deadline) {
      return static_cast<ssize_t>(got);
    }
    // The rest's time; its last bytes are waited for as they come (a piece brings them at
    // once).
    const std::size_t rest = wanted > got ? wanted - got : 1;
    const bool waitForBytes = rest <= kRestWaitedFor;
    WaitUntil(waitForBytes ? record.fd : -1,
              std::min(deadline, now + static_cast<int64_t>(rest) * kByteTimeNs +
                                     (waitForBytes ? kByteTimeNs : kByteTimeNs / 2)));
  }
}

}  // namespace

ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity,
                    std::size_t wanted) noexcept {
  PosixPort& record = *Record(port);
  // Null bytes do not count as arrivals: they are dropped and the wait goes on to the same
  // deadline.
  const int64_t deadline = MonotonicNowNs() + int64_t{record.readMs} * 1'000'000;
  if (wanted > 1 && capacity > 1) {
    const ssize_t count = TakeLine(record, buffer, capacity, wanted, deadline);
    if (count != 0) {
      return count > 0 ? ReadResult{static_cast<std::size_t>(count), false} : ReadResult{0, true};
    }
  }
  for (;;) {
    pollfd entry{record.fd, POLLIN, 0};
    const int ready = poll(&entry, 1, MsUntil(deadline));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return ReadResult{0, true};
    }
    if (ready == 0) {
      return ReadResult{};
    }
    if ((entry.revents & POLLIN) == 0) {
      // Hung up or failed, with nothing left to read.
      return ReadResult{0, true};
    }
    const ssize_t count = TakeArrived(record.fd, buffer, capacity);
    if (count > 0) {
      return ReadResult{static_cast<std::size_t>(count), false};
    }
    if (count < 0) {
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

#include "platform/serial_port.h"

#include <windows.h>

#include <algorithm>
#include <new>

#include "platform/clock.h"

#include "platform/utf8.h"

namespace KELMASDK::platform {
namespace {

// The port's record: its handle, its read time-out (the deadline of a read that sleeps), and
// how its lines have come.
struct WinPort {
  HANDLE handle;
  uint32_t readMs;
  // The last line expected whole came at line speed (or in pieces), not at once: the next one is
  // slept through to the moment it can have come, except every kLookAhead-th line, which is
  // waited for by its first byte again.
  bool paced;
  uint8_t linesSinceLook;
};

constexpr uint8_t kLookAhead = 64;
// A line that runs on past the length expected is slept through in steps of this many bytes'
// time (about 2 ms).
constexpr std::size_t kLongLineStep = 23;
// What a sleep for the rest of a line allows beyond the rest's time before looking again.
constexpr int64_t kRestSlackNs = 2 * kByteTimeNs;

WinPort& Record(PortHandle port) noexcept { return *reinterpret_cast<WinPort*>(port); }
HANDLE Native(PortHandle port) noexcept { return Record(port).handle; }

}  // namespace

PortHandle OpenPort(const std::string& portName) noexcept {
  try {
    // The prefix makes ports above COM9 openable; it is used for every port alike.
    const std::wstring path = L"\\\\.\\" + FromUtf8(portName);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return kInvalidPort;
    }
    auto* port = new (std::nothrow) WinPort{handle, 500, false, 0};
    if (port == nullptr) {
      CloseHandle(handle);
      return kInvalidPort;
    }
    return reinterpret_cast<PortHandle>(port);
  } catch (...) {
    return kInvalidPort;
  }
}

void ConfigurePort(PortHandle port) noexcept {
  DCB settings;
  ZeroMemory(&settings, sizeof(settings));
  settings.DCBlength = sizeof(settings);
  GetCommState(Native(port), &settings);
  settings.BaudRate = CBR_115200;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fParity = FALSE;
  settings.fNull = TRUE;
  SetCommState(Native(port), &settings);
}

void SetPortTimeouts(PortHandle port, uint32_t readMs, uint32_t writeMs) noexcept {
  Record(port).readMs = readMs;
  COMMTIMEOUTS timeouts{};
  // A read of one byte returns at that byte, or with none after readMs.
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = readMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = writeMs;
  SetCommTimeouts(Native(port), &timeouts);
}

void PurgeReceived(PortHandle port) noexcept {
  PurgeComm(Native(port), PURGE_RXABORT | PURGE_RXCLEAR);
}

std::size_t WritePort(PortHandle port, const char* data, std::size_t size) noexcept {
  DWORD written = 0;
  WriteFile(Native(port), data, static_cast<DWORD>(size), &written, nullptr);
  // What is still queued to go out is not asked for: a look at the port's status per command
  // would cost a call to the driver (under Wine, to the server) on every exchange.
  return 0;
}

namespace {

// Takes what the driver holds, up to `room` bytes, without waiting. -1: the port's status is
// unreadable (a terminal that has hung up, under Wine) or the read failed.
int64_t TakeQueued(HANDLE handle, char* buffer, std::size_t room) noexcept {
  COMSTAT status{};
  DWORD errors = 0;
  if (!ClearCommError(handle, &errors, &status)) {
    return -1;
  }
  if (status.cbInQue == 0 || room == 0) {
    return 0;
  }
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, room));
  DWORD got = 0;
  if (!ReadFile(handle, buffer, asked, &got, nullptr)) {
    return -1;
  }
  return static_cast<int64_t>(got);
}

bool LineComplete(const char* buffer, std::size_t got, std::size_t wanted,
                  std::size_t capacity) noexcept {
  return got >= wanted || got == capacity || std::find(buffer, buffer + got, '\n') != buffer + got;
}

// Takes the rest of a line slept through: what has come, and while it is not whole, another sleep
// for the rest's time at 115200 baud. 0 bytes in all: the line has not begun.
ReadResult SleepThroughRest(HANDLE handle, char* buffer, std::size_t capacity, std::size_t wanted,
                            std::size_t got, int64_t deadline) noexcept {
  for (bool firstLook = true;; firstLook = false) {
    const int64_t count = TakeQueued(handle, buffer + got, capacity - got);
    if (count < 0) {
      return ReadResult{got, got == 0};
    }
    got += static_cast<std::size_t>(count);
    const int64_t now = MonotonicNowNs();
    if (LineComplete(buffer, got, wanted, capacity) || (count == 0 && (!firstLook || got == 0)) ||
        now >= deadline) {
      return ReadResult{got, false};
    }
    const std::size_t rest = wanted > got ? wanted - got : kLongLineStep;
    SleepUntilNs(std::min(deadline, now + static_cast<int64_t>(rest) * kByteTimeNs + kRestSlackNs));
  }
}

ReadResult Read(WinPort& record, char* buffer, std::size_t capacity, std::size_t wanted,
                int64_t dueNs) noexcept {
  const HANDLE handle = record.handle;
  const int64_t deadline = MonotonicNowNs() + int64_t{record.readMs} * 1'000'000;
  if (capacity > 1 && dueNs > 0) {
    if (wanted == 1) {
      // A line that has run on past the length expected: what has come, or one step's bytes.
      const int64_t count = TakeQueued(handle, buffer, capacity);
      if (count != 0) {
        return ReadResult{count > 0 ? static_cast<std::size_t>(count) : 0, count < 0};
      }
      SleepUntilNs(
          std::min(deadline, MonotonicNowNs() + static_cast<int64_t>(kLongLineStep) * kByteTimeNs));
      const int64_t later = TakeQueued(handle, buffer, capacity);
      if (later != 0) {
        return ReadResult{later > 0 ? static_cast<std::size_t>(later) : 0, later < 0};
      }
    } else if (record.paced && ++record.linesSinceLook < kLookAhead) {
      SleepUntilNs(std::min(deadline, dueNs));
      const ReadResult slept = SleepThroughRest(handle, buffer, capacity, wanted, 0, deadline);
      if (slept.count > 0 || slept.failed) {
        return slept;
      }
    } else {
      record.linesSinceLook = 0;
    }
  }
  // The first byte, waited for with the port's own time-out.
  DWORD count = 0;
  if (!ReadFile(handle, buffer, 1, &count, nullptr)) {
    return ReadResult{0, true};
  }
  if (count == 0) {
    // A time-out; or a terminal that has hung up, which Wine's read does not report: the
    // port's status is then unreadable.
    DWORD errors = 0;
    return ReadResult{0, ClearCommError(handle, &errors, nullptr) == FALSE};
  }
  if (capacity == 1) {
    return ReadResult{1, false};
  }
  // What else has arrived is taken; a line expected whole that is still missing bytes came at
  // line speed, and its rest is slept through.
  const int64_t more = TakeQueued(handle, buffer + 1, capacity - 1);
  const std::size_t got = 1 + static_cast<std::size_t>(std::max<int64_t>(more, 0));
  if (wanted <= 1 || dueNs == 0 || more < 0) {
    return ReadResult{got, false};
  }
  record.paced = !LineComplete(buffer, got, wanted, capacity);
  if (!record.paced) {
    return ReadResult{got, false};
  }
  SleepUntilNs(
      std::min(deadline, MonotonicNowNs() + static_cast<int64_t>(wanted - got) * kByteTimeNs));
  const ReadResult rest = SleepThroughRest(handle, buffer, capacity, wanted, got, deadline);
  return ReadResult{std::max(rest.count, got), false};
}

}  // namespace

// A line slept through costs a sleep, a look at the driver's queue and one read of what it holds;
// a line waited for by its first byte a read of that byte (with the port's own time-out) and one
// of the rest. Bytes behind the line stay in the driver's queue for the next read. (Wine does
// not return early for the time-outs that ask for whatever has arrived, ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier MAXDWORD, so those are not used.)
// The stop signal is not watched: a read ends at its own time-out, which the caller keeps to
// 100 ms waits while a stop can come.
ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity, std::size_t wanted,
                    int64_t dueNs, StopSignalHandle /*stop*/) noexcept {
  ReadResult result = Read(Record(port), buffer, capacity, wanted, dueNs);
  // fNull makes the driver drop null bytes; this catches drivers that ignore it. Null bytes
  // alone give a count of 0: the caller's deadline and stop request are checked before the next
  // wait, which goes on to the same deadline.
  char* const end = std::remove(buffer, buffer + result.count, '\0');
  result.count = static_cast<std::size_t>(end - buffer);
  return result;
}

void ClosePort(PortHandle port) noexcept {
  if (port == kInvalidPort || port == 0) {
    return;
  }
  CloseHandle(Native(port));
  delete &Record(port);
}

}  // namespace KELMASDK::platform

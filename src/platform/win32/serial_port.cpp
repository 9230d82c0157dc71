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
  // The manual-reset events of the port's overlapped reads and writes, made at open.
  HANDLE readEvent;
  HANDLE writeEvent;
  // The timer of the read's sleeps that watch the stop signal (nullptr: those sleeps do not).
  HANDLE timer;
  uint32_t readMs;
  // The last line expected whole came at line speed (or in pieces), not at once: the next one is
  // slept through to the moment it can have come, except every kLookAhead-th line, which is
  // waited for by its first byte again.
  bool paced;
  uint8_t linesSinceLook;
};

constexpr uint8_t kLookAhead = 64;
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// A line that runs on past the length expected is slept through in steps of this many bytes'
// time (about 2 ms).
constexpr std::size_t kLongLineStep = 23;
// What a sleep for the rest of a line allows beyond the rest's time before looking again.
constexpr int64_t kRestSlackNs = 2 * kByteTimeNs;
// How long past the port's own read time-out a wait on a read goes before cancelling it.
constexpr DWORD kWaitGuardMs = 100;

WinPort& Record(PortHandle port) noexcept { return *reinterpret_cast<WinPort*>(port); }
HANDLE Native(PortHandle port) noexcept { return Record(port).handle; }

}  // namespace

PortHandle OpenPort(const std::string& portName) noexcept {
  try {
    // The prefix makes ports above COM9 openable; it is used for every port alike.
    const std::wstring path = L"\\\\.\\" + FromUtf8(portName);
    // Overlapped, so that a wait on the port can watch the stop signal beside it.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return kInvalidPort;
    }
    const HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Systems before Windows 10 1803 lack the high-resolution kind; they get an ordinary timer.
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (timer == nullptr) {
      timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    auto* port = readEvent != nullptr && writeEvent != nullptr
                     ? new (std::nothrow)
                           WinPort{handle, readEvent, writeEvent, timer, 500, false, 0}
                     : nullptr;
    if (port == nullptr) {
      for (const HANDLE opened : {readEvent, writeEvent, timer, handle}) {
        if (opened != nullptr) {
          CloseHandle(opened);
        }
      }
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
  // Overlapped, but waited for whole: it ends as a synchronous write would, at its last byte
  // handed over or at the write time-out.
  // No event: one would cost two more calls to the driver (under Wine, to the server), its reset
  // and its setting, on a write that is handed over at once; a pending one is waited for on the
  // port's handle.
  OVERLAPPED io{};
  DWORD written = 0;
  if (!WriteFile(Native(port), data, static_cast<DWORD>(size), &written, &io) &&
      GetLastError() == ERROR_IO_PENDING) {
    GetOverlappedResult(Native(port), &io, &written, TRUE);
  }
  // What is still queued to go out is not asked for: a look at the port's status per command
  // would cost a call to the driver (under Wine, to the server) on every exchange.
  return 0;
}

namespace {

// What one overlapped read brought: its bytes, whether it failed, whether the stop ended it.
struct Overlapped {
  DWORD count = 0;
  bool failed = false;
  bool stopped = false;
};

// Reads up to `size` bytes overlapped and waits for the read to end by the port's time-out (or
// at most `waitMs`), or for `stop` (nullptr: none). A read the stop ends is cancelled and its
// completion waited for, so that the buffer is free when this returns; bytes it took before the
// cancel are kept.
Overlapped ReadOverlapped(WinPort& record, char* buffer, DWORD size, HANDLE stop,
                          DWORD waitMs) noexcept {
  OVERLAPPED io{};
  // A read of bytes already queued (no stop watched) completes at once: it goes without the
  // event, which would cost two more calls to the driver (under Wine, to the server).
  io.hEvent = stop != nullptr ? record.readEvent : nullptr;
  Overlapped result;
  if (ReadFile(record.handle, buffer, size, &result.count, &io)) {
    return result;
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    result.failed = true;
    return result;
  }
  const HANDLE waits[2] = {io.hEvent != nullptr ? io.hEvent : record.handle, stop};
  const DWORD woke = WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, waitMs);
  if (woke != WAIT_OBJECT_0) {
    result.stopped = woke == WAIT_OBJECT_0 + 1;
    CancelIoEx(record.handle, &io);
  }
  // A read that the port's time-out ends completes with ERROR_TIMEOUT under Wine (with success
  // on Windows); one the cancel ends with ERROR_OPERATION_ABORTED. Neither is a failure.
  if (!GetOverlappedResult(record.handle, &io, &result.count, TRUE)) {
    const DWORD error = GetLastError();
    result.failed = error != ERROR_OPERATION_ABORTED && error != ERROR_TIMEOUT;
  }
  return result;
}

// Sleeps until the deadline or until `stop` is raised (nullptr: none); true: raised. The stop
// is watched beside the port's timer, which under Wine runs in the wineserver and ends a wait
// about 0.8 ms late: the timer is set kExactSleepNs before the deadline, and the last part is
// slept exactly.
constexpr int64_t kExactSleepNs = 2'000'000;

bool SleepOrStop(WinPort& record, int64_t deadlineNs, HANDLE stop) noexcept {
  const int64_t watchedFor = deadlineNs - kExactSleepNs - MonotonicNowNs();
  if (stop != nullptr && watchedFor > 0 && record.timer != nullptr) {
    LARGE_INTEGER due{};
    // Negative due times are relative, in 100 ns units.
    due.QuadPart = -((watchedFor + 99) / 100);
    if (SetWaitableTimer(record.timer, &due, 0, nullptr, nullptr, FALSE)) {
      const HANDLE waits[2] = {record.timer, stop};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        CancelWaitableTimer(record.timer);
        return true;
      }
    }
  }
  SleepUntilNs(deadlineNs);
  return false;
}

// Takes what the driver holds, up to `room` bytes, without waiting. -1: the port's status is
// unreadable (a terminal that has hung up, under Wine) or the read failed.
int64_t TakeQueued(WinPort& record, char* buffer, std::size_t room) noexcept {
  COMSTAT status{};
  DWORD errors = 0;
  if (!ClearCommError(record.handle, &errors, &status)) {
    return -1;
  }
  if (status.cbInQue == 0 || room == 0) {
    return 0;
  }
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, room));
  const Overlapped got = ReadOverlapped(record, buffer, asked, nullptr, record.readMs);
  return got.failed ? -1 : static_cast<int64_t>(got.count);
}

bool LineComplete(const char* buffer, std::size_t got, std::size_t wanted,
                  std::size_t capacity) noexcept {
  return got >= wanted || got == capacity || std::find(buffer, buffer + got, '\n') != buffer + got;
}

// Takes the rest of a line slept through: what has come, and while it is not whole, another sleep
// for the rest's time at 115200 baud. 0 bytes in all: the line has not begun.
ReadResult SleepThroughRest(WinPort& record, char* buffer, std::size_t capacity, std::size_t wanted,
                            std::size_t got, int64_t deadline, HANDLE stop) noexcept {
  for (bool firstLook = true;; firstLook = false) {
    const int64_t count = TakeQueued(record, buffer + got, capacity - got);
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
    if (SleepOrStop(
            record,
            std::min(deadline, now + static_cast<int64_t>(rest) * kByteTimeNs + kRestSlackNs),
            stop)) {
      return ReadResult{got, false, true};
    }
  }
}

ReadResult Read(WinPort& record, char* buffer, std::size_t capacity, std::size_t wanted,
                int64_t dueNs, HANDLE stop) noexcept {
  const int64_t deadline = MonotonicNowNs() + int64_t{record.readMs} * 1'000'000;
  if (capacity > 1 && dueNs > 0) {
    if (wanted == 1) {
      // A line that has run on past the length expected: what has come, or one step's bytes.
      const int64_t count = TakeQueued(record, buffer, capacity);
      if (count != 0) {
        return ReadResult{count > 0 ? static_cast<std::size_t>(count) : 0, count < 0};
      }
      const bool stopped = SleepOrStop(
          record,
          std::min(deadline, MonotonicNowNs() + static_cast<int64_t>(kLongLineStep) * kByteTimeNs),
          stop);
      const int64_t later = TakeQueued(record, buffer, capacity);
      if (later != 0 || stopped) {
        return ReadResult{later > 0 ? static_cast<std::size_t>(later) : 0, later < 0, stopped};
      }
    } else if (record.paced && ++record.linesSinceLook < kLookAhead) {
      const bool stopped = SleepOrStop(record, std::min(deadline, dueNs), stop);
      const ReadResult slept =
          SleepThroughRest(record, buffer, capacity, wanted, 0, deadline, stopped ? nullptr : stop);
      if (slept.count > 0 || slept.failed || slept.stopped || stopped) {
        return ReadResult{slept.count, slept.failed, slept.stopped || stopped};
      }
    } else {
      record.linesSinceLook = 0;
    }
  }
  // The first byte, waited for with the port's own time-out (the wait's own bound is only a
  // guard against a driver that does not keep it).
  const Overlapped first = ReadOverlapped(record, buffer, 1, stop, record.readMs + kWaitGuardMs);
  if (first.failed) {
    return ReadResult{0, true};
  }
  if (first.count == 0) {
    // A time-out; or a terminal that has hung up, which Wine's read does not report: the
    // port's status is then unreadable.
    DWORD errors = 0;
    return ReadResult{0, ClearCommError(record.handle, &errors, nullptr) == FALSE, first.stopped};
  }
  if (capacity == 1) {
    return ReadResult{1, false, first.stopped};
  }
  // What else has arrived is taken; a line expected whole that is still missing bytes came at
  // line speed, and its rest is slept through.
  const int64_t more = TakeQueued(record, buffer + 1, capacity - 1);
  const std::size_t got = 1 + static_cast<std::size_t>(std::max<int64_t>(more, 0));
  if (wanted <= 1 || dueNs == 0 || more < 0 || first.stopped) {
    return ReadResult{got, false, first.stopped};
  }
  record.paced = !LineComplete(buffer, got, wanted, capacity);
  if (!record.paced) {
    return ReadResult{got, false};
  }
  if (SleepOrStop(
          record,
          std::min(deadline, MonotonicNowNs() + static_cast<int64_t>(wanted - got) * kByteTimeNs),
          stop)) {
    return ReadResult{got, false, true};
  }
  const ReadResult rest = SleepThroughRest(record, buffer, capacity, wanted, got, deadline, stop);
  return ReadResult{std::max(rest.count, got), false, rest.stopped};
}

}  // namespace

// A line slept through costs a sleep, a look at the driver's queue and one read of what it holds;
// a line waited for by its first byte a read of that byte (with the port's own time-out) and one
// of the rest. Bytes behind the line stay in the driver's queue for the next read. (Wine does
// not return early for the time-outs that ask for whatever has arrived, ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier MAXDWORD, so those are not used.)
// Every wait of the read watches the stop signal beside the port, and ends at once when it is
// raised: a pending read is cancelled and its completion waited for.
ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity, std::size_t wanted,
                    int64_t dueNs, StopSignalHandle stop) noexcept {
  const HANDLE stopEvent = stop == kNoStopSignal ? nullptr : reinterpret_cast<HANDLE>(stop);
  ReadResult result = Read(Record(port), buffer, capacity, wanted, dueNs, stopEvent);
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
  CloseHandle(Record(port).readEvent);
  CloseHandle(Record(port).writeEvent);
  if (Record(port).timer != nullptr) {
    CloseHandle(Record(port).timer);
  }
  delete &Record(port);
}

}  // namespace KELMASDK::platform

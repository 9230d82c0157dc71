#include "platform/serial_port.h"

#include <windows.h>

#include <algorithm>

#include "platform/utf8.h"

namespace KELMASDK::platform {
namespace {

HANDLE Native(PortHandle port) noexcept { return reinterpret_cast<HANDLE>(port); }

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
    return reinterpret_cast<PortHandle>(handle);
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
  COMMTIMEOUTS timeouts{};
  // A read asking for a whole line returns with what it has once the line pauses; a read of one
  // byte returns at that byte.
  timeouts.ReadIntervalTimeout = kLinePauseMs;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = readMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = writeMs;
  SetCommTimeouts(Native(port), &timeouts);
}

void PurgeReceived(PortHandle port) noexcept {
  PurgeComm(Native(port), PURGE_RXABORT | PURGE_RXCLEAR);
}

void WritePort(PortHandle port, const char* data, std::size_t size) noexcept {
  DWORD written = 0;
  WriteFile(Native(port), data, static_cast<DWORD>(size), &written, nullptr);
}

// The read asks for the rest of the line the caller expects (its first byte alone when the line's
// length is unknown, then what else has arrived) and returns once it has come, or
// once the line pauses for the interval time-out after a byte, or at the total time-out: one
// wake per line when the line comes whole. Bytes behind the line stay in the driver's queue for
// the next read, which returns at once. (Wine does not return early for the
// time-outs that ask for whatever has arrived, ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier MAXDWORD, so those are not used.)
ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity,
                    std::size_t wanted) noexcept {
  const HANDLE handle = Native(port);
  const DWORD asked = static_cast<DWORD>(std::clamp<std::size_t>(wanted, 1, capacity));
  DWORD count = 0;
  if (!ReadFile(handle, buffer, asked, &count, nullptr)) {
    return ReadResult{0, true};
  }
  if (count == 0) {
    // A time-out; or a terminal that has hung up, which Wine's read does not report: the
    // port's status is then unreadable.
    DWORD errors = 0;
    return ReadResult{0, ClearCommError(handle, &errors, nullptr) == FALSE};
  }
  if (asked == 1 && capacity > 1) {
    // A line of unknown length: its first byte has come, and what else has arrived is taken.
    COMSTAT status{};
    DWORD errors = 0;
    if (ClearCommError(handle, &errors, &status) && status.cbInQue > 0) {
      const DWORD more = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, capacity - 1));
      DWORD got = 0;
      if (ReadFile(handle, buffer + 1, more, &got, nullptr)) {
        count += got;
      }
    }
  }
  // fNull makes the driver drop null bytes; this catches drivers that ignore it. Null bytes
  // alone give a count of 0: the caller's deadline and stop request are checked before the next
  // wait, which goes on to the same deadline.
  char* const end = std::remove(buffer, buffer + count, '\0');
  return ReadResult{static_cast<std::size_t>(end - buffer), false};
}

void ClosePort(PortHandle port) noexcept {
  if (port == kInvalidPort || port == 0) {
    return;
  }
  CloseHandle(Native(port));
}

}  // namespace KELMASDK::platform

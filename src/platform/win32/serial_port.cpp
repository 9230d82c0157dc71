#include "platform/serial_port.h"

#include <windows.h>

#include <algorithm>

namespace KELMASDK::platform {
namespace {

HANDLE Native(PortHandle port) noexcept { return reinterpret_cast<HANDLE>(port); }

}  // namespace

PortHandle OpenPort(const std::wstring& portName) noexcept {
  try {
    // The prefix makes ports above COM9 openable; it is used for every port alike.
    const std::wstring path = L"\\\\.\\" + portName;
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

void WritePort(PortHandle port, const char* data, std::size_t size) noexcept {
  DWORD written = 0;
  WriteFile(Native(port), data, static_cast<DWORD>(size), &written, nullptr);
}

// The first byte is read alone, so that the read returns as soon as it arrives: a longer read
// would wait for the whole count or the whole time-out (Wine does not return early for the
// time-outs that ask for it, ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD).
// What else has arrived by then is in the driver's queue, and a read of that many bytes
// returns at once.
ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity) noexcept {
  const HANDLE handle = Native(port);
  for (;;) {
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
    COMSTAT status{};
    DWORD errors = 0;
    if (capacity > 1 && ClearCommError(handle, &errors, &status) && status.cbInQue > 0) {
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, capacity - 1));
      DWORD more = 0;
      if (ReadFile(handle, buffer + 1, wanted, &more, nullptr)) {
        count += more;
      }
    }
    // fNull makes the driver drop null bytes; this catches drivers that ignore it.
    char* const end = std::remove(buffer, buffer + count, '\0');
    if (end != buffer) {
      return ReadResult{static_cast<std::size_t>(end - buffer), false};
    }
  }
}

void ClosePort(PortHandle port) noexcept {
  if (port == kInvalidPort || port == 0) {
    return;
  }
  CloseHandle(Native(port));
}

}  // namespace KELMASDK::platform

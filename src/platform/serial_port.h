// One serial port of the system: open, line settings, time-outs, single-byte reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KELMASDK::platform {

// The open port: a HANDLE on Windows, the port's record on POSIX; kInvalidPort when none.
using PortHandle = std::intptr_t;
inline constexpr PortHandle kInvalidPort = -1;

// Opens the port named as the system lists it (COM3; ttyUSB0 or pts/5 under /dev)
// exclusively, for synchronous reading and writing. kInvalidPort when it cannot be opened.
PortHandle OpenPort(const std::wstring& portName) noexcept;

// 115200 baud, 8N1, null bytes dropped; the driver's other settings stay as they are.
void ConfigurePort(PortHandle port) noexcept;

// A one-byte read waits at most readMs for its byte, a write at most writeMs.
void SetPortTimeouts(PortHandle port, uint32_t readMs, uint32_t writeMs) noexcept;

// Discards what the driver has received; data waiting to be sent is kept.
void PurgeReceived(PortHandle port) noexcept;

// Writes the bytes, waiting at most the write time-out.
void WritePort(PortHandle port, const char* data, std::size_t size) noexcept;

// Reads one byte that is not a null byte, waiting at most the read time-out.
// False when no byte came in time or the read failed.
bool ReadPortByte(PortHandle port, char& byte) noexcept;

void ClosePort(PortHandle port) noexcept;

}  // namespace KELMASDK::platform

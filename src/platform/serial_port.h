// One serial port of the system: open, line settings, time-outs, reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KELMASDK::platform {

// The open port: a HANDLE on Windows, the port's record on POSIX; kInvalidPort when none.
using PortHandle = std::intptr_t;
inline constexpr PortHandle kInvalidPort = -1;

// Opens the port named (UTF-8) as the system lists it (COM3; ttyUSB0 or pts/5 under /dev)
// exclusively, for synchronous reading and writing. kInvalidPort when it cannot be opened.
PortHandle OpenPort(const std::string& portName) noexcept;

// 115200 baud, 8N1, null bytes dropped; the driver's other settings stay as they are.
void ConfigurePort(PortHandle port) noexcept;

// A read waits at most readMs for its first byte, a write at most writeMs.
void SetPortTimeouts(PortHandle port, uint32_t readMs, uint32_t writeMs) noexcept;

// Discards what the driver has received; data waiting to be sent is kept.
void PurgeReceived(PortHandle port) noexcept;

// Writes the bytes, waiting at most the write time-out.
void WritePort(PortHandle port, const char* data, std::size_t size) noexcept;

// What one read brought.
struct ReadResult {
  // Bytes stored, null bytes left out.
  std::size_t count = 0;
  // The port failed or the other end hung up; later reads will not bring anything either.
  bool failed = false;
};

// How long a line may pause between two bytes before a Windows read that asks for more bytes
// than have come returns with those it has: some 23 byte times at 115200 baud. A reply line's
// bytes follow each other closely; a longer pause is a line split in two.
inline constexpr uint32_t kLinePauseMs = 2;

// Waits at most the read time-out for bytes that are not null bytes, up to `capacity` bytes in
// all (a capacity of 1 reads one byte per call). `wanted` is the rest of the line the caller
// expects (1: unknown): the read takes it with one wake-up when it arrives whole or at line
// speed, and returns early with fewer once the line pauses (POSIX: no byte came in the time
// the rest takes at 115200 baud, or a line feed came; Windows: kLinePauseMs after a byte).
// A count of 0 without `failed` is a time-out, or null bytes alone (never an arrival: the
// caller's deadline stays as it was).
ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity,
                    std::size_t wanted = 1) noexcept;

void ClosePort(PortHandle port) noexcept;

}  // namespace KELMASDK::platform

// One serial port of the system: open, line settings, time-outs, reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/stop_signal.h"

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

// Writes the bytes, waiting at most the write time-out. Returns how many of them the driver
// still holds to send when the call returns (0 when it cannot tell, or for a pseudo-terminal,
// which hands them over at once): they take their time on the wire after it.
std::size_t WritePort(PortHandle port, const char* data, std::size_t size) noexcept;

// One byte's time at 115200 baud, 10 bits a byte, rounded up.
inline constexpr int64_t kByteTimeNs = 86'806;

// What one read brought.
struct ReadResult {
  // Bytes stored, null bytes left out.
  std::size_t count = 0;
  // The port failed or the other end hung up; later reads will not bring anything either.
  bool failed = false;
  // The stop signal watched was raised (POSIX): the read returned at once with what it had.
  bool stopped = false;
};

// Waits at most the read time-out for bytes that are not null bytes, up to `capacity` bytes in
// all (a capacity of 1 reads one byte per call). `wanted` is the rest of the line the caller
// expects (1: unknown; with a due moment, a line running on past its expected length, slept
// through in steps), `dueNs` the moment on the monotonic clock by which that rest can have
// come at 115200 baud (0: none; the read then waits for the first byte, as any read). With a
// due moment the read sleeps until then, watching the port only for a hang-up (POSIX), and then
// waits on the port for what is still missing (POSIX; Windows sleeps the rest's time again): it
// wakes once when the line has come whole, and returns early with fewer bytes once the line pauses
// (none of the rest came in its time at 115200 baud, or a line feed came). Windows sleeps without
// watching the port, and waits for a first byte with the port's own time-out. A count of 0 without
// `failed` is a time-out, or null bytes alone (never an arrival: the caller's deadline stays as
// it was). A raised `stop` ends every wait of the read at once (POSIX; Windows reads do not
// watch it and end at their time-out).
ReadResult ReadPort(PortHandle port, char* buffer, std::size_t capacity, std::size_t wanted = 1,
                    int64_t dueNs = 0, StopSignalHandle stop = kNoStopSignal) noexcept;

void ClosePort(PortHandle port) noexcept;

}  // namespace KELMASDK::platform

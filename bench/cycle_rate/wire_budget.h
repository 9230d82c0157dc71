// What a real serial line allows: every cycle pauses 5 ms and then pays for the bytes of its
// exchanges at 115200 baud, 10 bits a byte (start, 8 data, stop).
#pragma once

#include <cstddef>
#include <string>

namespace KELMASDK::bench {

inline constexpr double kCyclePauseS = 0.005;
inline constexpr double kBaud = 115200.0;
inline constexpr double kBitsPerByte = 10.0;

// Seconds on the wire for `bytes` bytes.
double WireSeconds(std::size_t bytes);

// One command and the status line that answers it (line end included).
std::size_t ExchangeBytes(const std::string& command, const std::string& statusLine);

// Cycles per second: 1 / (pause + wire time); without wire time that is 200.
double CycleLimit(double wireSeconds);

}  // namespace KELMASDK::bench

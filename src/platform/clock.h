// Monotonic time, sleeping until a deadline, and sleeping for a duration measured as one.
#pragma once

#include <cstdint>

namespace KELMASDK::platform {

// Current reading of the monotonic clock, in nanoseconds.
int64_t MonotonicNowNs() noexcept;

// Sleeps until the monotonic clock has reached the deadline. On Windows this uses a
// high-resolution waitable timer, so that a 5 ms deadline is not stretched to the 15.6 ms
// default timer tick.
void SleepUntilNs(int64_t deadlineNs) noexcept;

// Names the timer that SleepUntilNs uses on the calling thread (made here if not yet), so that
// benchmarks can say which kind the system granted.
const char* SleepTimerName() noexcept;

// now + duration, or the largest signed 64-bit value when the sum would pass it.
int64_t DeadlineAfter(int64_t nowNs, int64_t durationNs) noexcept;

// Sleeps until `durationNs` after the current reading of the monotonic clock.
void SleepForNs(int64_t durationNs) noexcept;

}  // namespace KELMASDK::platform

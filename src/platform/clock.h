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

// Asks the system to end the calling thread's sleeps and timed waits as close to their
// deadlines as it can. On Linux this sets the thread's timer slack to 1 ns (the default 50 µs
// lets the kernel end a sleep up to that much late to group wake-ups); on Windows the
// high-resolution waitable timer of SleepUntilNs already is the tight kind, so it does nothing.
// Returns false if the system refused.
bool UseTightTimersOnThisThread() noexcept;

// Names the timer that SleepUntilNs uses on the calling thread (made here if not yet), so that
// benchmarks can say which kind the system granted.
const char* SleepTimerName() noexcept;

// now + duration, or the largest signed 64-bit value when the sum would pass it.
int64_t DeadlineAfter(int64_t nowNs, int64_t durationNs) noexcept;

// Sleeps until `durationNs` after the current reading of the monotonic clock.
void SleepForNs(int64_t durationNs) noexcept;

}  // namespace KELMASDK::platform

// Sleeping for a duration, measured as a deadline on the monotonic clock.
#pragma once

#include <cstdint>

namespace KELMASDK {

// now + duration, or the largest signed 64-bit value when the sum would pass it.
int64_t DeadlineAfter(int64_t nowNs, int64_t durationNs) noexcept;

// Sleeps until `durationNs` after the current reading of the monotonic clock.
void SleepForNs(int64_t durationNs) noexcept;

}  // namespace KELMASDK

// The portable half of the clock: deadlines from durations, on either system's sleep.
#include <limits>

#include "platform/clock.h"

namespace KELMASDK::platform {

int64_t DeadlineAfter(int64_t nowNs, int64_t durationNs) noexcept {
  constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
  if (durationNs > 0 && nowNs > kLatest - durationNs) {
    return kLatest;
  }
  return nowNs + durationNs;
}

void SleepForNs(int64_t durationNs) noexcept {
  SleepUntilNs(DeadlineAfter(MonotonicNowNs(), durationNs));
}

}  // namespace KELMASDK::platform

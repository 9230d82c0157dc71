// What host threads and the update thread share for the host watchdog.
#pragma once

#include <atomic>
#include <cstdint>

namespace KELMASDK {

struct WatchdogRecord {
  // The time-out in milliseconds (0 off) and when it was last armed, on the monotonic clock.
  std::atomic<int32_t> timeoutMs{0};
  std::atomic<int64_t> armedNs{0};
  // Every Write counts itself, and reads no clock: the update thread reads the clock when it
  // sees the count move, and the time-out runs from then. A park ends at the first Write after
  // it.
  std::atomic<uint64_t> writes{0};
  // Counts SetOriginMode calls. With `writes`, it tells the watchdog stage a wake that needs a
  // cycle from one that only asks the loop to take a new watchdog deadline (`changed`).
  std::atomic<uint64_t> modeChanges{0};
  std::atomic<bool> changed{false};
  // Written by the update thread only. `parking`: the host has been quiet for the time-out and
  // the cycles drive the seat to its origin; `parked`: the park's origin command has been
  // written, which is what IsParked tells.
  std::atomic<bool> parking{false};
  std::atomic<bool> parked{false};
  // When the cycle under way began (monotonic clock); 0 between cycles. IsReady reads it while
  // the watchdog is armed.
  std::atomic<int64_t> cycleStartNs{0};
};

}  // namespace KELMASDK

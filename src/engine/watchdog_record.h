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
  // Counts SetOriginMode calls. With `writes`, it tells a wake that needs a cycle from one that
  // only asks the loop to take a new watchdog deadline (`changed`).
  std::atomic<uint64_t> modeChanges{0};
  std::atomic<bool> changed{false};
  // Written by the update thread only.
  std::atomic<bool> parked{false};
};

}  // namespace KELMASDK

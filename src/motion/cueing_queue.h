// The hand-over of time-stamped telemetry from host threads to the update thread: a ring of
// samples under a spin flag. A push never waits for the consumer and never allocates; when the
// ring is full the oldest sample gives way.
#pragma once

#include <atomic>
#include <cstdint>

#include "motion/cueing_filter.h"

namespace KELMASDK {

struct TimedCueingInput {
  int64_t timeNs = 0;
  CueingInput input;
};

class CueingQueue {
 public:
  static constexpr uint32_t kCapacity = 256;

  void Push(const TimedCueingInput& sample) noexcept;
  // Takes the oldest sample when it was written at or before `timeNs`.
  bool PopAtOrBefore(int64_t timeNs, TimedCueingInput& sample) noexcept;
  // The time of the oldest sample; false when there is none.
  bool OldestTime(int64_t& timeNs) noexcept;
  void Clear() noexcept;

 private:
  void Acquire() noexcept;
  void Release() noexcept { lock_.store(0, std::memory_order_release); }

  std::atomic<uint32_t> lock_{0};
  uint32_t head_ = 0;  // guarded by lock_
  uint32_t count_ = 0;
  TimedCueingInput ring_[kCapacity];
};

}  // namespace KELMASDK

// What host threads and the update thread share for motion cueing.
#pragma once

#include <atomic>
#include <cstdint>

#include "kelma.h"
#include "motion/cueing_parameters.h"
#include "motion/cueing_queue.h"
#include "platform/spin_flag.h"

namespace KELMASDK {

// A small value copied in and out under a spin flag; neither side waits for more than a copy.
template <typename T>
class SpinGuarded {
 public:
  explicit SpinGuarded(const T& initial) noexcept : value_(initial) {}
  void Store(const T& value) noexcept {
    lock_.Acquire();
    value_ = value;
    lock_.Release();
  }
  T Load() const noexcept {
    lock_.Acquire();
    const T value = value_;
    lock_.Release();
    return value;
  }

 private:
  mutable platform::SpinFlag lock_;
  T value_;
};

struct CueingShared {
  bool Wanted() noexcept { return WantedAt(telemetry.Pushed()); }
  bool WantedAt(uint64_t pushed) const noexcept { return pushed > stoppedAtPush.load(); }

  // Stamped telemetry for the update thread.
  TelemetryRing telemetry;
  // The ring's push count when StopCueing was last called: cueing is wanted while telemetry has
  // been written since (so that WriteTelemetry touches nothing beyond the ring to say so).
  std::atomic<uint64_t> stoppedAtPush{0};
  // The parameters and how often they were set, so that the update thread takes a change once.
  SpinGuarded<kelma_cueing> parameters{DefaultCueing()};
  std::atomic<uint32_t> parametersSet{0};
  // The pose the last cycle sent, for GetPose.
  SpinGuarded<kelma_pose> pose{kelma_pose{sizeof(kelma_pose), 0, 0, 0, 0, 0, 0, 0, 0}};
  // Cycles in which a cue channel was at its workspace edge.
  std::atomic<uint64_t> clamps{0};
};

}  // namespace KELMASDK

// What host threads and the update thread share for motion cueing.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "kelma.h"
#include "motion/cueing_parameters.h"
#include "motion/cueing_queue.h"

namespace KELMASDK {

// A small value copied in and out under a spin flag; neither side waits for more than a copy.
template <typename T>
class SpinGuarded {
 public:
  explicit SpinGuarded(const T& initial) noexcept : value_(initial) {}
  void Store(const T& value) noexcept {
    Acquire();
    value_ = value;
    lock_.store(0, std::memory_order_release);
  }
  T Load() const noexcept {
    Acquire();
    const T value = value_;
    lock_.store(0, std::memory_order_release);
    return value;
  }

 private:
  void Acquire() const noexcept {
    while (lock_.exchange(1, std::memory_order_acquire) != 0) {
      while (lock_.load(std::memory_order_relaxed) != 0) {
        std::this_thread::yield();
      }
    }
  }
  mutable std::atomic<uint32_t> lock_{0};
  T value_;
};

struct CueingShared {
  // Time-stamped telemetry for the update thread.
  CueingQueue queue;
  // Cueing is wanted: from a WriteTelemetry or SetCueing until StopCueing.
  std::atomic<bool> wanted{false};
  // The parameters and how often they were set, so that the update thread takes a change once.
  SpinGuarded<kelma_cueing> parameters{DefaultCueing()};
  std::atomic<uint32_t> parametersSet{0};
  // The pose the last cycle sent, for GetPose.
  SpinGuarded<kelma_pose> pose{kelma_pose{sizeof(kelma_pose), 0, 0, 0, 0, 0, 0, 0, 0}};
  // Cycles that clamped a cueing output at the workspace's edge.
  std::atomic<uint64_t> clamps{0};
};

}  // namespace KELMASDK

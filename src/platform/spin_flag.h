// A flag that guards a copy of a few dozen bytes between threads. Acquiring it never calls the
// system: a thread that finds it held backs off with 1, 2, 4, ... 64 pause hints, so that a
// host thread never pays a scheduler call for a copy that ends within nanoseconds.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/cpu_hints.h"

namespace KELMASDK::platform {

class SpinFlag {
 public:
  void Acquire() noexcept {
    unsigned pauses = 1;
    while (held_.exchange(1, std::memory_order_acquire) != 0) {
      while (held_.load(std::memory_order_relaxed) != 0) {
        for (unsigned i = 0; i < pauses; ++i) {
          PauseHint();
        }
        if (pauses < 64) {
          pauses *= 2;
        }
      }
    }
  }
  void Release() noexcept { held_.store(0, std::memory_order_release); }

 private:
  std::atomic<uint32_t> held_{0};
};

}  // namespace KELMASDK::platform

// What host threads and the update thread share for the safety limiter and the software stop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/cueing_shared.h"
#include "kelma.h"
#include "motion/safety_limits.h"

namespace KELMASDK {

inline kelma_safety InitialSafety() noexcept {
  kelma_safety settings{};
  SafetyDefaults(6, settings);
  settings.flags = 0;
  return settings;
}

struct SafetyShared {
  // The settings and how often they were set, so that the update thread takes a change once.
  SpinGuarded<kelma_safety> settings{InitialSafety()};
  std::atomic<uint32_t> settingsSet{0};
  // The host's wish (kelmaStop sets it, kelmaResume clears it); lock-free, so that a signal
  // handler may store it.
  std::atomic<bool> stopWanted{false};
  // KELMA_STOP_* as the update thread last left it.
  std::atomic<int32_t> stopState{KELMA_STOP_NONE};
  // Cycles in which each limit cut each actuator's target (kind * 6 + actuator), and cycles in
  // which any did.
  std::array<std::atomic<uint64_t>, KELMA_SAFETY_CUT_COUNTS> cuts{};
  std::atomic<uint64_t> cutCycles{0};
};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the stop flag must be safe to set from a signal handler");

}  // namespace KELMASDK

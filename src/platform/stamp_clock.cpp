// The cycle counter behind ReadStamp, read with the compiler's intrinsics (no system call), and
// its rate measured against the monotonic clock from the library's load.
#include "platform/stamp_clock.h"

#include <cmath>
#include <cstdint>

#include "platform/clock.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#include <x86intrin.h>
#define KELMA_HAS_CYCLE_COUNTER 1
#else
#define KELMA_HAS_CYCLE_COUNTER 0
#endif

namespace KELMASDK::platform {
namespace {

// A rate measured over less than this is dominated by the two clocks' reading spread.
constexpr int64_t kShortestBaselineNs = 1'000'000;

bool CycleCounterIsInvariant() noexcept {
#if KELMA_HAS_CYCLE_COUNTER
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // Advanced power management leaf: bit 8 of EDX reports the invariant counter.
  return __get_cpuid(0x80000007U, &eax, &ebx, &ecx, &edx) != 0 && (edx & (1U << 8)) != 0;
#else
  return false;
#endif
}

const bool useCycleCounter = CycleCounterIsInvariant();

struct Reading {
  int64_t ns;
  uint64_t stamp;
};

// A pair read between two readings of the monotonic clock; a pair that a preemption split is
// read again, so that the pair stands for one moment to within a few microseconds.
Reading ReadBoth() noexcept {
  constexpr int64_t kTightNs = 10'000;
  Reading best{0, 0};
  int64_t bestSpreadNs = INT64_MAX;
  for (int attempt = 0; attempt < 4 && bestSpreadNs > kTightNs; ++attempt) {
    const int64_t before = MonotonicNowNs();
    const uint64_t stamp = ReadStamp();
    const int64_t after = MonotonicNowNs();
    if (after - before < bestSpreadNs) {
      bestSpreadNs = after - before;
      best = Reading{before + (after - before) / 2, stamp};
    }
  }
  return best;
}

// Taken while the library loads, so that the rate's baseline is the library's whole life.
const Reading atLoad = ReadBoth();

}  // namespace

uint64_t ReadStamp() noexcept {
#if KELMA_HAS_CYCLE_COUNTER
  if (useCycleCounter) {
    return __rdtsc();
  }
#endif
  return static_cast<uint64_t>(MonotonicNowNs());
}

StampScale ReadStampScale() noexcept {
  const Reading now = ReadBoth();
  StampScale scale;
  scale.ns = now.ns;
  scale.stamp = now.stamp;
  if (!useCycleCounter) {
    scale.ns = static_cast<int64_t>(now.stamp);  // the stamps are the clock's nanoseconds
    return scale;
  }
  const int64_t baselineNs = now.ns - atLoad.ns;
  const uint64_t baselineStamps = now.stamp - atLoad.stamp;
  scale.nsPerStamp = baselineNs >= kShortestBaselineNs && baselineStamps != 0
                         ? static_cast<double>(baselineNs) / static_cast<double>(baselineStamps)
                         : 0.0;
  return scale;
}

int64_t StampToNs(const StampScale& scale, uint64_t stamp) noexcept {
  // Signed: a stamp read after the scale's own reading lies ahead of it.
  const auto stamps = static_cast<int64_t>(stamp - scale.stamp);
  return scale.ns + std::llround(static_cast<double>(stamps) * scale.nsPerStamp);
}

}  // namespace KELMASDK::platform

// What the safety stage costs a cycle, in one run: the cycle's own PrepareMotion of a four-axis
// packet with the stage present and the limiter off (the baseline, as every host that never
// configures it runs), then the limiter on with the targets below its limits (every target
// checked, none cut), and on with a 50 Hz square wave that it cuts every cycle. The rows take
// turns in rounds so that the machine's load touches all alike; each figure is the median over
// the rounds' batches. Allocations are counted over every cycle of every row; the square wave's
// one episode of cuts is logged once, after its first second (a few allocations of the log).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "engine/client_context.h"
#include "engine/cycle_stage.h"
#include "engine/packet_exchange.h"
#include "engine/safety_operations.h"
#include "engine/safety_stage.h"
#include "heap_counter.h"
#include "motion/motion_pipeline.h"
#include "platform/clock.h"

namespace {

using namespace KELMASDK;

constexpr int kBatch = 20000;
constexpr int kRounds = 8;
constexpr int64_t kCycleNs = 5'000'000;

volatile float sink = 0.0F;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

_kelma_data_packet Smooth(int i) {
  _kelma_data_packet p = InitialPacket();
  const auto t = static_cast<float>(i) * 0.005F;
  p.pitch = 0.3F * std::sin(t);
  p.roll = 0.2F * std::cos(1.3F * t);
  p.yaw = 0.2F * std::sin(0.7F * t);
  p.heave = 0.2F * std::cos(0.4F * t);
  return p;
}

_kelma_data_packet Square(int i) {
  _kelma_data_packet p = InitialPacket();
  p.pitch = (i / 2) % 2 == 0 ? 1.0F : -1.0F;
  p.yaw = (i / 2) % 2 == 0 ? -1.0F : 1.0F;
  return p;
}

// A context whose stage runs cycles 5 ms apart on its own clock.
struct Bench {
  explicit Bench(bool on) : context(Environment{}), stage(context) {
    kelma_safety s{};
    s.size = sizeof s;
    SafetyDefaultsFor(4, &s);
    s.flags = on ? KELMA_SAFETY_ON : 0;
    SetSafety(context, &s);
    stage.LoopStarted(0, LoopStart::First);
  }

  // Nanoseconds per cycle of one batch.
  double Batch(const std::function<_kelma_data_packet(int)>& signal) {
    const ControllerModel& model = ModelOfDevice(ModelFourAxis);
    const int64_t start = platform::MonotonicNowNs();
    const test_support::CountAllocations counting;
    for (int k = 0; k < kBatch; ++k) {
      const int i = n++;
      _kelma_data_packet p = signal(i);
      clock += kCycleNs;
      Cycle cycle{.packet = p, .startNs = clock};
      // What the mixing stage leaves for the safety stage.
      cycle.mixed.model = &model;
      cycle.mixed.finite = PrepareMotion(p, &model, true, MotionRoute::SerialCommands);
      cycle.mixed.targets = TargetsOf(p);
      cycle.mixed.actuators = model.actuators;
      stage.Run(cycle);
      stage.Finish(cycle);
      sink = sink + p.axis1;
    }
    return static_cast<double>(platform::MonotonicNowNs() - start) / kBatch;
  }

  ClientContext context;
  SafetyStage stage;
  int64_t clock = 0;
  int n = 0;
};

}  // namespace

int main() {
  Bench off(false), below(true), cutting(true);
  // The start-up leaves the seat at its origin: the first cycles move it from there.
  off.Batch(Smooth);
  below.Batch(Smooth);
  cutting.Batch(Square);
  const uint64_t warmCuts = below.context.safety.cutCycles.load();
  const uint64_t allocationsBefore = test_support::CountedAllocations();
  std::vector<double> offRows, belowRows, cuttingRows;
  for (int round = 0; round < kRounds; ++round) {
    offRows.push_back(off.Batch(Smooth));
    belowRows.push_back(below.Batch(Smooth));
    cuttingRows.push_back(cutting.Batch(Square));
  }
  const uint64_t belowCuts = below.context.safety.cutCycles.load() - warmCuts;
  const double base = Median(offRows);
  std::printf("safety stage, ns per cycle with PrepareMotion (median of %d rounds of %d)\n",
              kRounds, kBatch);
  std::printf("  %-44s %8.1f ns  1.00\n", "limiter off (baseline)", base);
  std::printf("  %-44s %8.1f ns  %.2f  (%llu cycles cut)\n", "limiter on, below its limits",
              Median(belowRows), Median(belowRows) / base,
              static_cast<unsigned long long>(belowCuts));
  std::printf("  %-44s %8.1f ns  %.2f  (%llu cycles cut)\n", "limiter on, 50 Hz square wave",
              Median(cuttingRows), Median(cuttingRows) / base,
              static_cast<unsigned long long>(cutting.context.safety.cutCycles.load()));
  std::printf(
      "  allocations in %d cycles: %llu\n", 3 * kRounds * kBatch,
      static_cast<unsigned long long>(test_support::CountedAllocations() - allocationsBefore));
  return 0;
}

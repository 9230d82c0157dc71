// What the profile stage costs a cycle, against what every cycle does anyway: PrepareMotion of a
// four-axis packet (the baseline). Rows: the stage with no profile; with a profile that smooths,
// rate-limits and maps every input and output while the input keeps moving (the stage's most
// work, the file's stamp once every 200 cycles of 5 ms included); and the once-a-second stamp of
// the active file. The rows take turns in rounds so that the machine's load touches all alike; each
// figure is the median over the rounds' batches.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/client_context.h"
#include "engine/cycle_stage.h"
#include "engine/packet_exchange.h"
#include "engine/profile_stage.h"
#include "motion/motion_pipeline.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile_file.h"
#include "profile/profile_file_format.h"

namespace {

using namespace KELMASDK;

constexpr int kBatch = 20000;
constexpr int kRounds = 8;
constexpr int64_t kCycleNs = 5'000'000;

volatile float sink = 0.0F;

// Nanoseconds per call of one batch of `body(i)`.
double Batch(const std::function<void(int)>& body) {
  const int64_t start = platform::MonotonicNowNs();
  for (int i = 0; i < kBatch; ++i) {
    body(i);
  }
  return static_cast<double>(platform::MonotonicNowNs() - start) / kBatch;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

_kelma_data_packet Moving(int i) {
  _kelma_data_packet p = InitialPacket();
  const auto t = static_cast<float>(i) * 0.01F;
  p.roll = 0.8F * std::sin(t);
  p.pitch = 0.7F * std::cos(1.3F * t);
  p.yaw = 0.5F * std::sin(0.7F * t);
  p.heave = 0.6F * std::cos(0.4F * t);
  p.sway = 0.3F * std::sin(2.1F * t);
  p.surge = 0.9F * std::cos(0.9F * t);
  return p;
}

}  // namespace

int main() {
  Environment env;
  ClientContext idleContext(env);
  ClientContext busyContext(env);
  ProfileStage idle(idleContext);
  ProfileStage busy(busyContext);
  idle.LoopStarted(0, LoopStart::First);
  busy.LoopStarted(0, LoopStart::First);

  // Every input smoothed, rate-limited, limited, with a deadband; every output inverted and
  // ranged; written to a file so that the stamp row has a real file to look at.
  profile::Profile full;
  for (profile::InputSettings& s : full.inputs) {
    s = {1.5, true, 0.8, 0.05, 0.08, 3.0};
  }
  for (profile::OutputSettings& o : full.outputs) {
    o = {true, 0.1, 0.9};
  }
  const std::string path = platform::TempFolder() + "kelma-bench-profile.json";
  std::ofstream(path, std::ios::trunc) << profile::ProfileToJson(full);
  {
    const std::lock_guard<std::mutex> lock(busyContext.profiles.mutex);
    busyContext.profiles.pending = ProfileChoice{path, LoadProfileFile(path), false};
    busyContext.profiles.hasPending.store(true);
  }
  if (!busyContext.profiles.pending->load.profile) {
    std::fprintf(stderr, "the benchmark's profile was refused\n");
    return 1;
  }
  const ControllerModel* model = &ModelOfDevice(ModelFourAxis);

  std::vector<double> baseline, none, active, stamp;
  int64_t clock = 0;
  for (int round = 0; round < kRounds; ++round) {
    baseline.push_back(Batch([&](int i) {
      _kelma_data_packet p = Moving(i);
      PrepareMotion(p, model, true, MotionRoute::SerialCommands);
      sink = sink + p.axis1;
    }));
    none.push_back(Batch([&](int i) {
      _kelma_data_packet p = Moving(i);
      clock += kCycleNs;
      Cycle cycle{.packet = p, .startNs = clock};
      idle.Run(cycle);
      sink = sink + p.roll;
    }));
    active.push_back(Batch([&](int i) {
      _kelma_data_packet p = Moving(i);
      clock += kCycleNs;
      // 5 ms apart, as the loop runs: the file's stamp is looked at every 200th cycle.
      Cycle cycle{.packet = p, .startNs = clock};
      busy.Run(cycle);
      sink = sink + p.roll;
    }));
    stamp.push_back(
        Batch([&](int) { sink = sink + (platform::StampOf(path).exists ? 1.0F : 0.0F); }));
  }
  std::remove(path.c_str());

  const double base = Median(baseline);
  std::printf("profile stage, ns per cycle (median of %d rounds of %d)\n", kRounds, kBatch);
  std::printf("  %-44s %8.1f ns  1.00\n", "baseline: PrepareMotion, four axes", base);
  std::printf("  %-44s %8.1f ns  %.2f\n", "stage, no profile", Median(none), Median(none) / base);
  std::printf("  %-44s %8.1f ns  %.2f\n", "stage, full profile, input moving", Median(active),
              Median(active) / base);
  std::printf("  %-44s %8.1f ns  %.2f  (once a second)\n", "stamp of the active file",
              Median(stamp), Median(stamp) / base);
  std::printf("  the most the stage costs a cycle: %.3f us (goal under 1 us)\n",
              std::max(Median(none), Median(active)) / 1e3);
  return 0;
}

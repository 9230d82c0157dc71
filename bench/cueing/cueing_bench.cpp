// Motion cueing's costs, each as a ratio to a baseline measured in the same run:
// - one filter step (the 0.5 ms internal step of all channels) against PrepareMotion of one
//   packet (limits and four-axis mixing, what every cycle does anyway);
// - WriteTelemetry against Write, on the same unopened object (the hand-over alone), with the
//   allocations of each;
// - the perceived mode's step and the cueing stage's work of one cycle (the filters advanced by
//   5.3 ms and their pose added to the packet) in the perceived mode against the classical
//   filters', with the allocations of both;
// - the update thread's CPU per cycle with cueing on (telemetry at 200 Hz; classical and
//   perceived) and off (packets at 200 Hz), against the controller simulator on a
//   pseudo-terminal (native only).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/packet_exchange.h"
#include "engine/safety_settings.h"
#include "heap_counter.h"
#include "motion/cueing_filter.h"
#include "motion/cueing_modes.h"
#include "motion/cueing_parameters.h"
#include "motion/cueing_runner.h"
#include "motion/motion_pipeline.h"
#include "platform/clock.h"
#include "protocol/controller_models.h"

#if !defined(_WIN32)
#include <time.h>

#include "../cycle_rate/seat_session.h"
#endif

namespace KELMASDK {
namespace {

using Clock = std::chrono::steady_clock;

// Allocations are counted on this thread during the timed calls only.
template <typename F>
double NsPerCall(int calls, F&& f) {
  const test_support::CountAllocations counting;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    f(i);
  }
  const auto end = Clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

// The median of `rounds` measurements, alternating the two so that the machine's load touches
// both alike.
template <typename A, typename B>
void Compare(const char* name, const char* baselineName, int calls, A&& a, B&& b) {
  std::vector<double> as;
  std::vector<double> bs;
  for (int round = 0; round < 7; ++round) {
    as.push_back(NsPerCall(calls, a));
    bs.push_back(NsPerCall(calls, b));
  }
  std::sort(as.begin(), as.end());
  std::sort(bs.begin(), bs.end());
  std::printf("%-34s %9.1f ns   %-28s %9.1f ns   ratio %.2f\n", name, as[3], baselineName, bs[3],
              as[3] / bs[3]);
}

volatile double sink = 0.0;

void FilterStep() {
  WashoutFilter filter;
  CueingInput in;
  _kelma_data_packet packet = InitialPacket();
  const ControllerModel& model = ModelOfDevice(1);
  Compare(
      "filter step (all channels)", "PrepareMotion (4 axes)", 200'000,
      [&](int i) {
        in.accel[0] = (i & 255) * 0.01;
        in.rate[2] = (i & 127) * 0.001;
        filter.Step(in);
        sink = filter.Pose(kSurge);
      },
      [&](int i) {
        _kelma_data_packet copy = packet;
        copy.pitch = (i & 255) * 0.001F;
        PrepareMotion(copy, &model, true, MotionRoute::SerialCommands);
        sink = copy.axis1;
      });
}

kelma_cueing ParametersOfMode(uint32_t mode) {
  kelma_cueing c = DefaultCueing();
  c.mode = mode;
  return c;
}

void PerceivedStep() {
  CueingFilter perceived;
  perceived.Configure(ParametersOfMode(KELMA_CUEING_PERCEIVED));
  CueingFilter classical;
  CueingInput in;
  Compare(
      "perceived step (all channels)", "classical step", 200'000,
      [&](int i) {
        in.accel[0] = (i & 255) * 0.01;
        in.accel[2] = (i & 63) * 0.05;
        in.rate[2] = (i & 127) * 0.001;
        perceived.Step(in);
        sink = perceived.Pose(kPitch);
      },
      [&](int i) {
        in.accel[0] = (i & 255) * 0.01;
        in.accel[2] = (i & 63) * 0.05;
        in.rate[2] = (i & 127) * 0.001;
        classical.Step(in);
        sink = classical.Pose(kPitch);
      });
}

// The cueing stage's work in one cycle of 5.3 ms: a sample taken, the filters advanced to the
// cycle's moment (ten whole steps and the part of one) and the pose added to the packet copy.
void StageCycle() {
  constexpr int64_t kCycleNs = 5'300'000;
  CueingRunner perceived;
  perceived.Configure(ParametersOfMode(KELMA_CUEING_PERCEIVED), false);
  perceived.Restart(0);
  CueingRunner classical;
  classical.Restart(0);
  CueingQueue perceivedQueue;
  CueingQueue classicalQueue;
  const _kelma_data_packet packet = InitialPacket();
  // Each runner's own cycle count, going on from round to round (time never goes back).
  int64_t perceivedCycles = 0;
  int64_t classicalCycles = 0;
  const auto cycle = [&](CueingRunner& runner, CueingQueue& queue, int64_t& count) {
    const int64_t i = count++;
    TimedCueingInput sample;
    sample.timeNs = i * kCycleNs + 1'000'000;
    sample.input.accel[0] = (i % 400) * 0.02;
    sample.input.accel[1] = -(i % 300) * 0.02;
    sample.input.accel[2] = (i % 7) * 0.3;
    sample.input.rate[2] = (i % 100) * 0.002;
    queue.Push(sample);
    runner.AdvanceTo((i + 1) * kCycleNs, queue, false);
    _kelma_data_packet copy = packet;
    runner.AddTo(copy, &kControllerModels[0]);  // the four-actuator mixing
    sink = copy.pitch;
  };
  const uint64_t before = test_support::CountedAllocations();
  Compare(
      "cueing stage cycle, perceived", "classical", 20'000,
      [&](int) { cycle(perceived, perceivedQueue, perceivedCycles); },
      [&](int) { cycle(classical, classicalQueue, classicalCycles); });
  std::printf("allocations in 280 000 stage cycles of both: %llu\n",
              static_cast<unsigned long long>(test_support::CountedAllocations() - before));
}

// Taking new parameters, once per change, on the update thread: the perceived mode's design
// (Simpson's rule over the horizon) against the classical filters' discretisation.
void Configure() {
  CueingFilter perceived;
  CueingFilter classical;
  kelma_cueing p = ParametersOfMode(KELMA_CUEING_PERCEIVED);
  kelma_cueing c = ParametersOfMode(KELMA_CUEING_CLASSICAL);
  Compare(
      "parameters taken, perceived", "classical", 2'000,
      [&](int i) {
        p.perceivedHorizon = 1.0F + static_cast<float>(i & 1);
        perceived.Configure(p);
      },
      [&](int i) {
        c.tiltWn = 4.0F + static_cast<float>(i & 1);
        classical.Configure(c);
      });
}

void Handover() {
  ClientContext context;
  kelma_telemetry telemetry{sizeof(kelma_telemetry), 0, 1, 0, 0, 0, 0, 0.1F, 0, 0};
  _kelma_data_packet packet = InitialPacket();
  const uint64_t before = test_support::CountedAllocations();
  Compare(
      "WriteTelemetry", "Write", 200'000,
      [&](int i) {
        telemetry.accelX = static_cast<float>(i & 7);
        WriteTelemetry(context, &telemetry);
      },
      [&](int i) {
        packet.pitch = static_cast<float>(i & 7) * 0.1F;
        Write(context, &packet);
      });
  std::printf("allocations in 2.8 million calls of both: %llu\n",
              static_cast<unsigned long long>(test_support::CountedAllocations() - before));
}

#if !defined(_WIN32)
int64_t ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::atomic<uint64_t> cycles{0};
void CountCycle() { cycles.fetch_add(1, std::memory_order_relaxed); }

// CPU of the whole process (the update thread, the simulator's thread, the writer) per cycle
// over `seconds`, writing at 200 Hz.
double CpuPerCycle(bool cueing, double seconds, uint32_t mode = KELMA_CUEING_CLASSICAL) {
  bench::SeatSession session({});
  ClientContext& context = session.Context();
  if (!session.OpenAndWaitForFirstCycle()) {
    return -1;
  }
  while (!IsReady(context)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SetCallbackUpdateFunction(context, CountCycle);
  const kelma_cueing parameters = ParametersOfMode(mode);
  SetCueing(context, &parameters);
  kelma_telemetry telemetry{sizeof(kelma_telemetry), 0, 1, 0, 0, 0, 0, 0.1F, 0, 0};
  _kelma_data_packet packet = InitialPacket();
  const uint64_t cyclesBefore = cycles.load();
  const int64_t cpuBefore = ProcessCpuNs();
  const int64_t start = platform::MonotonicNowNs();
  const int writes = static_cast<int>(seconds * 200);
  for (int i = 0; i < writes; ++i) {
    platform::SleepUntilNs(start + int64_t{i} * 5'000'000);
    if (cueing) {
      telemetry.accelX = static_cast<float>(i % 50) * 0.1F;
      WriteTelemetry(context, &telemetry);
    } else {
      packet.pitch = static_cast<float>(i % 50) * 0.01F;
      Write(context, &packet);
    }
  }
  const double cpu = static_cast<double>(ProcessCpuNs() - cpuBefore);
  const double count = static_cast<double>(cycles.load() - cyclesBefore);
  SetCallbackUpdateFunction(context, nullptr);
  std::printf("  cueing %-3s (%s): %.0f cycles, %.1f us CPU per cycle\n", cueing ? "on" : "off",
              mode == KELMA_CUEING_PERCEIVED ? "perceived" : "classical", count,
              cpu / count / 1000.0);
  return cpu / count;
}

void UpdateThreadCpu(double seconds) {
  std::vector<double> on;
  std::vector<double> perceived;
  std::vector<double> off;
  for (int round = 0; round < 3; ++round) {
    off.push_back(CpuPerCycle(false, seconds));
    on.push_back(CpuPerCycle(true, seconds));
    perceived.push_back(CpuPerCycle(true, seconds, KELMA_CUEING_PERCEIVED));
  }
  std::sort(on.begin(), on.end());
  std::sort(perceived.begin(), perceived.end());
  std::sort(off.begin(), off.end());
  std::printf("CPU per cycle, median of 3: cueing on %.1f us, off %.1f us, ratio %.2f\n",
              on[1] / 1000.0, off[1] / 1000.0, on[1] / off[1]);
  std::printf("CPU per cycle, median of 3: perceived %.1f us, classical %.1f us, ratio %.2f\n",
              perceived[1] / 1000.0, on[1] / 1000.0, perceived[1] / on[1]);
}
#endif

}  // namespace
}  // namespace KELMASDK

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  KELMASDK::FilterStep();
  KELMASDK::PerceivedStep();
  KELMASDK::StageCycle();
  KELMASDK::Configure();
  KELMASDK::Handover();
#if !defined(_WIN32)
  KELMASDK::UpdateThreadCpu(seconds);
#else
  (void)seconds;
#endif
  return 0;
}

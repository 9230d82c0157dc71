// Telemetry to the wire: a host writes telemetry at 1 kHz to an object driving the controller
// simulator (replies at once); every 150 ms (plus 0 to 1 ms at random) the roll rate steps from 0
// to 100 rad/s for 15 ms, back by -100 rad/s for 15 ms, then 0. Per step: the time from the return
// of the step's WriteTelemetry to the first position command read by the simulator that differs
// from the last one read before it, and how many commands were read in between (commands that came
// after the step and did not carry it; a command read within 300 us of the return is counted as
// built before it, on its way; a step of a few microseconds moves the wire value by less than
// one of its 255 steps). Median, 90th percentile and maximum over the steps.
//
//   build/release/bench/cycle_rate/telemetry_to_wire [steps, default 60]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/cueing.h"
#include "seat_session.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

int Run(int steps) {
  SeatSession session(sim::ControllerOptions{});
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "no first cycle\n");
    return 1;
  }
  ClientContext& context = session.Context();
  sim::ControllerSim& controller = session.Controller();
  std::atomic<float> rate{0.0F};
  std::atomic<bool> stop{false};
  std::vector<Clock::time_point> stepReturned;
  std::thread host([&] {
    auto next = Clock::now();
    int tick = 0;
    uint32_t seed = 7;
    while (!stop.load()) {
      const int phase = tick % 150;
      const float value = phase < 15 ? 100.0F : phase < 30 ? -100.0F : 0.0F;
      kelma_telemetry t{};
      t.size = sizeof(t);
      t.rateRoll = value;
      if (phase == 0) {
        // A step at any phase of the filters' 0.5 ms steps and of the cycle.
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 1000));
      }
      WriteTelemetry(context, &t);
      if (phase == 0 && tick >= 300) {
        stepReturned.push_back(Clock::now());
      }
      ++tick;
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
      if (static_cast<int>(stepReturned.size()) >= steps && phase == 100) {
        stop.store(true);
      }
    }
  });
  host.join();
  const auto commands = controller.Commands();
  const auto times = controller.CommandTimes();
  std::vector<double> latency;
  std::vector<int> missed;
  for (const auto returned : stepReturned) {
    std::string before;
    std::size_t i = 0;
    for (; i < commands.size() && times[i] <= returned; ++i) {
      if (commands[i][0] == 'p') {
        before = commands[i];
      }
    }
    int between = 0;
    for (; i < commands.size(); ++i) {
      if (commands[i][0] != 'p') {
        continue;
      }
      if (commands[i] != before) {
        latency.push_back(std::chrono::duration<double, std::milli>(times[i] - returned).count());
        missed.push_back(between);
        break;
      }
      if (times[i] - returned > std::chrono::microseconds(300)) {
        ++between;
      }
    }
  }
  if (latency.empty()) {
    std::fprintf(stderr, "no steps seen\n");
    return 1;
  }
  if (std::getenv("KELMA_BENCH_DETAIL") != nullptr) {
    for (std::size_t k = 0; k < latency.size(); ++k) {
      std::printf("%.3f %d\n", latency[k], missed[k]);
    }
  }
  std::vector<double> sorted = latency;
  std::sort(sorted.begin(), sorted.end());
  int withMissed = 0;
  for (int m : missed) {
    withMissed += m > 0 ? 1 : 0;
  }
  std::printf(
      "steps %zu: step to first changed command median %.3f ms, p90 %.3f ms, max %.3f ms; "
      "steps with an unchanged command after them %d\n",
      sorted.size(), sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back(),
      withMissed);
  return 0;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  return KELMASDK::bench::Run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 60);
}

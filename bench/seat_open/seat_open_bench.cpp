// How long an open keeps the calling thread: the open that runs the port search and start-up on
// the update thread, next to the open that searches on the calling thread (the baseline,
// measured in the same run). Three simulated controllers; the seat looks for the serial number of
// the last one, so the search probes all three.
//
//   seat_open [runs]      (20 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/safety_settings.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
  std::vector<double> samples;
  double Median() {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
  }
  double Max() const {
    return samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
  }
};

int Run(int runs) {
  std::vector<std::unique_ptr<sim::ControllerSim>> controllers;
  for (int i = 0; i < 3; ++i) {
    sim::ControllerOptions options;
    options.serialNumber = "KELMA-SN-00030" + std::to_string(i);
    controllers.push_back(std::make_unique<sim::ControllerSim>(options));
  }
  const test_support::PrivateFolder folder("kelma-seat-open");
  Environment environment = test_support::SimulatorEnvironment({}, folder);
  environment.listSerialPorts = [&] {
    std::vector<std::string> ports;
    for (const auto& controller : controllers) {
      ports.push_back(controller->PortName());
    }
    return ports;
  };
  environment.serialNumber = controllers.back()->Options().serialNumber;
  // Nothing remembered: every open searches the whole list.
  environment.portFileName = "never-written-by-this-bench.txt";
  environment.portFileFolder = [] { return std::string("/nonexistent-kelma-folder/"); };

  Figures background;
  Figures blocking;
  for (int run = 0; run < runs; ++run) {
    // Taking turns, so that the machine's load touches both alike.
    for (const bool inBackground : {true, false}) {
      ClientContext context(environment);
      const Clock::time_point start = Clock::now();
      const int result = inBackground ? OpenInBackground(context) : Open(context);
      const Clock::time_point returned = Clock::now();
      if (result != 0 || !test_support::WaitFor([&] { return IsReady(context); })) {
        std::fprintf(stderr, "seat_open: the seat did not start\n");
        return 1;
      }
      (inBackground ? background : blocking).samples.push_back(Microseconds(returned - start));
      Close(context);
    }
  }
  const double backgroundMedian = background.Median();
  const double blockingMedian = blocking.Median();
  std::printf("%-34s %12s %12s\n", "open", "median us", "max us");
  std::printf("%-34s %12.1f %12.1f\n", "in the background (returns at once)", backgroundMedian,
              background.Max());
  std::printf("%-34s %12.1f %12.1f\n", "searching on the caller (baseline)", blockingMedian,
              blocking.Max());
  std::printf("background / baseline: median %.5f, max %.5f (goal: max under 1 ms)\n",
              backgroundMedian / blockingMedian, background.Max() / blocking.Max());
  return 0;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  return KELMASDK::bench::Run(runs);
}

// The timing of a replay: a recording made while the demo drives the simulator plays to a
// second simulator. A program of its own, run with no other test beside it: its check is on
// wall-clock steps of a few milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kelmactl_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace kelmactl_test;
using KELMASDK::sim::ControllerOptions;
using KELMASDK::sim::ControllerSim;
namespace recording = KELMASDK::recording;

// The demo drives the simulator with KELMA_RECORD set; the recording then plays to a second
// simulator: the same commands in the same order, each step's timing within 2 ms.
TEST_F(KelmactlTest, ADemoRecordingReplaysTheSameCommandsWithTheirTiming) {
  const std::filesystem::path file = File("demo.krec");
  ControllerSim original;
  // The demo waits for a first position message in this file before it drives.
  WriteAll(File("targets.log"), "p80808080;\n");
  const Ran demo = RunProgram({KELMA_DEMO_PROGRAM, "--remember", PortOf(original), "--seconds",
                               "2.5", "--targets-from", File("targets.log").string()},
                              {"KELMA_RECORD=" + file.string()});
  ASSERT_EQ(demo.code, 0) << demo.err;
  const Motion recorded = MotionOf(original);

  const recording::ReadResult read = recording::ReadRecording(ReadAll(file));
  ASSERT_EQ(read.status, recording::ReadStatus::Complete) << read.message;
  const auto positions = std::count_if(recorded.commands.begin(), recorded.commands.end(),
                                       [](const std::string& c) { return c[0] == 'p'; });
  // One record per processed packet: a four-axis cycle sends one position command.
  ASSERT_GT(read.records.size(), 50U);
  EXPECT_EQ(read.records.size(), static_cast<std::size_t>(positions));

  ControllerSim replayed;
  const Ran replay = Ctl({"replay", file.string(), "--port", PortOf(replayed)});
  ASSERT_EQ(replay.code, 0) << replay.err;
  const Motion played = MotionOf(replayed);
  ASSERT_EQ(played.commands, recorded.commands);
#if KELMACTL_TIMING_CHECKS
  // Each step (the time from one command to the next) as recorded and as replayed, and each
  // command's time from the first (the replay keeps to the recording's clock, so lateness does
  // not add up). The box is shared and often loaded: a command the scheduler holds back shows
  // as one long and one short step, so most steps (85 in 100), not each one, have to be within 2
  // ms.
  const auto since = [](const Motion& m, std::size_t k, std::size_t from) {
    return std::chrono::duration<double, std::milli>(m.times[k] - m.times[from]).count();
  };
  std::size_t stepsWithin = 0;
  std::vector<double> stepErrors;
  std::vector<double> offsets;  // each command's lateness against the recording, from the first
  for (std::size_t i = 1; i < played.times.size(); ++i) {
    const double stepError = std::abs(since(played, i, i - 1) - since(recorded, i, i - 1));
    stepsWithin += stepError <= 2.0 ? 1 : 0;
    stepErrors.push_back(stepError);
    offsets.push_back(since(played, i, 0) - since(recorded, i, 0));
  }
  const std::size_t steps = stepErrors.size();
  // A late first command shifts every offset alike; what must not happen is lateness that adds
  // up, so the offsets are measured from their median.
  std::vector<double> sorted = offsets;
  std::nth_element(sorted.begin(), sorted.begin() + steps / 2, sorted.end());
  const double shift = sorted[steps / 2];
  const auto timesWithin = static_cast<std::size_t>(std::count_if(
      offsets.begin(), offsets.end(), [shift](double o) { return std::abs(o - shift) <= 2.0; }));
  std::nth_element(stepErrors.begin(), stepErrors.begin() + steps / 2, stepErrors.end());
  EXPECT_GE(stepsWithin * 100, steps * 85)
      << stepsWithin << " of " << steps << " steps within 2 ms";
  EXPECT_GE(timesWithin * 100, steps * 85)
      << timesWithin << " of " << steps << " commands within 2 ms of their recorded time";
  EXPECT_LE(stepErrors[steps / 2], 0.5) << "the median step is off by " << stepErrors[steps / 2];
  std::printf(
      "timing: %zu of %zu steps and %zu of %zu commands within 2 ms; median step error "
      "%.3f ms, shift %.3f ms\n",
      stepsWithin, steps, timesWithin, steps, stepErrors[steps / 2], shift);
#endif
}

}  // namespace

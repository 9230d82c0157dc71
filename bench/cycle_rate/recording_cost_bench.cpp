// What the motion recording costs the update thread: serial cycles per second and the thread's
// CPU time per cycle with the recording off and on, side by side in one run. The host writes as
// fast as it can, so every cycle runs back to back with its 5 ms pause; rounds take turns (off,
// on, off, on, ...) so that the machine's load touches both alike.
//
//   recording_cost [rounds, default 4] [window seconds per round, default 2]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/client_operations.h"
#include "engine/recorder.h"
#include "motion_writer.h"
#include "recording/recording_format.h"
#include "seat_session.h"
#include "thread_probe.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double cyclesPerSecond = 0.0;
  double cpuUsPerCycle = 0.0;
  std::size_t recordBytes = 0;
};

bool RunRound(bool recording, double windowS, const std::string& file, Sample& sample) {
  sim::ControllerOptions options;
  SeatSession session(options);
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "the update thread did not start its cycles\n");
    return false;
  }
  ClientContext& context = session.Context();
  SetAxisProcessingMode(context, false);
  if (recording && context.recorder.Start(file) != 0) {
    std::fprintf(stderr, "cannot record to %s\n", file.c_str());
    return false;
  }
  MotionWriter writer(context, Pace::AsFastAsPossible, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sim::ControllerSim& controller = session.Controller();
  const std::size_t commands0 = controller.CommandCount();
  const int64_t cpu0 = ThreadCpuNs(context.exchange->updateThread);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const std::size_t commands1 = controller.CommandCount();
  const int64_t cpu1 = ThreadCpuNs(context.exchange->updateThread);
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  if (recording) {
    context.recorder.Stop();
    std::error_code ignored;
    sample.recordBytes = static_cast<std::size_t>(std::filesystem::file_size(file, ignored));
    std::filesystem::remove(file, ignored);
  }
  // One position command per cycle: the speed stays the same after the first.
  const double cycles = static_cast<double>(commands1 - commands0);
  if (cycles == 0) {
    std::fprintf(stderr, "no cycle in the window\n");
    return false;
  }
  sample.cyclesPerSecond = cycles / elapsed;
  sample.cpuUsPerCycle = static_cast<double>(cpu1 - cpu0) / 1000.0 / cycles;
  return true;
}

// The update thread's own share of a recorded cycle: one Recorder::Append (encoding and one
// write to the file) against encoding alone, timed over many calls.
void TimeAppend(const std::string& file) {
  constexpr int kCalls = 20000;
  recording::Record record;
  record.packet.speedAxis123 = 0.8F;
  unsigned char buffer[recording::kRecordMaxSize];
  std::size_t sink = 0;
  const Clock::time_point e0 = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    record.timeNs = i;
    sink += recording::EncodeRecord(record, buffer);
  }
  const double encodeNs =
      std::chrono::duration<double, std::nano>(Clock::now() - e0).count() / kCalls;
  Recorder recorder;
  if (recorder.Start(file) != 0) {
    return;
  }
  const Clock::time_point a0 = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    record.timeNs = i;
    recorder.Append(record);
  }
  const double appendNs =
      std::chrono::duration<double, std::nano>(Clock::now() - a0).count() / kCalls;
  recorder.Stop();
  std::printf(
      "\nper record: encode only %.0f ns, Append (encode and write) %.0f ns = %.5f of the 5 ms "
      "pause (%zu bytes encoded)\n",
      encodeNs, appendNs, appendNs / 5e6, sink);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  using namespace KELMASDK::bench;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 4;
  const double windowS = argc > 2 ? std::atof(argv[2]) : 2.0;
  if (rounds < 1 || !(windowS > 0.0)) {
    std::fprintf(stderr, "usage: recording_cost [rounds] [window seconds]\n");
    return 2;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "kelma-recording-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string file = folder + "/bench.krec";
  std::printf(
      "Serial cycles against the controller simulator, host writing as fast as it can, "
      "%d rounds of %.1f s each way.\n\n",
      rounds, windowS);
  std::printf("%-6s %-10s %10s %14s %12s\n", "round", "recording", "cycles/s", "cpu us/cycle",
              "bytes/cycle");
  std::vector<double> rateOff, rateOn, cpuOff, cpuOn;
  bool ok = true;
  for (int round = 1; round <= rounds && ok; ++round) {
    for (const bool recording : {false, true}) {
      Sample sample;
      ok = RunRound(recording, windowS, file, sample) && ok;
      if (!ok) {
        break;
      }
      (recording ? rateOn : rateOff).push_back(sample.cyclesPerSecond);
      (recording ? cpuOn : cpuOff).push_back(sample.cpuUsPerCycle);
      std::printf("%-6d %-10s %10.1f %14.2f %12.1f\n", round, recording ? "on" : "off",
                  sample.cyclesPerSecond, sample.cpuUsPerCycle,
                  recording ? static_cast<double>(sample.recordBytes) /
                                  (sample.cyclesPerSecond * (windowS + 0.2))
                            : 0.0);
    }
  }
  if (ok) {
    TimeAppend(file);
  }
  std::filesystem::remove_all(folder);
  if (!ok) {
    return 1;
  }
  std::printf(
      "\nmedian over rounds   off %.1f cycles/s, %.2f us/cycle   on %.1f cycles/s, %.2f "
      "us/cycle\n",
      Median(rateOff), Median(cpuOff), Median(rateOn), Median(cpuOn));
  std::printf("ratio on / off       cycles/s %.4f   cpu per cycle %.3f\n",
              Median(rateOn) / Median(rateOff), Median(cpuOn) / Median(cpuOff));
  return 0;
}

// What the cycle reports cost the update thread: serial cycles per second, the thread's CPU time
// per cycle and its operator new calls per cycle, with a host writing as fast as it can. Built
// from the same source against the build before the reports too (it then has no reader), so
// that bench/cycle_rate/compare_report_cost.py can run the two in turns, in one run. With the
// reports, a reader thread polls them every 10 ms as a dashboard would and counts any lost
// (none with KELMA_BENCH_NO_READER set: the ring is written and never read).
//
//   report_cost [rounds, default 4] [window seconds per round, default 2] [fixed|changing]
//
// Prints one line per round: "round cycles/s cpu_us/cycle allocs/cycle reports_read lost".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/client_operations.h"
#include "heap_counter.h"
#include "motion_writer.h"
#include "seat_session.h"
#include "thread_probe.h"

#if __has_include("engine/report_queries.h")
#include "engine/report_queries.h"
#define KELMA_BENCH_HAS_REPORTS 1
#else
#define KELMA_BENCH_HAS_REPORTS 0
#endif

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The update callback runs on the update thread at the end of every serial cycle: from its
// first call on, that thread's operator new calls are counted.
void CountOnUpdateThread() { thread_local test_support::CountAllocations counting; }

struct Sample {
  double cyclesPerSecond = 0.0;
  double cpuUsPerCycle = 0.0;
  double allocsPerCycle = 0.0;
  uint64_t reportsRead = 0;
  uint64_t lost = 0;
};

bool RunRound(double windowS, bool changingSpeed, Sample& sample) {
  sim::ControllerOptions options;
  SeatSession session(options);
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "the update thread did not start its cycles\n");
    return false;
  }
  ClientContext& context = session.Context();
  SetAxisProcessingMode(context, false);
  SetCallbackUpdateFunction(context, CountOnUpdateThread);
  std::atomic<bool> reading{true};
  std::atomic<uint64_t> read{0};
  std::atomic<uint64_t> lost{0};
#if KELMA_BENCH_HAS_REPORTS
  // KELMA_BENCH_NO_READER=1: the reports are written and nobody reads them.
  const bool poll = std::getenv("KELMA_BENCH_NO_READER") == nullptr;
  std::thread reader([&] {
    kelma_cycle_report batch[64];
    while (poll && reading.load()) {
      batch[0].size = sizeof(kelma_cycle_report);
      const int count = ReadCycleReports(context, batch, 64);
      for (int i = 0; i < count; ++i) {
        lost += batch[i].lost;
      }
      read += static_cast<uint64_t>(count > 0 ? count : 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
#endif
  MotionWriter writer(context, Pace::AsFastAsPossible, changingSpeed);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim::ControllerSim& controller = session.Controller();
  const std::size_t commands0 = controller.CommandCount();
  const uint64_t allocs0 = test_support::CountedAllocations();
  const uint64_t read0 = read.load();
  const int64_t cpu0 = ThreadCpuNs(context.exchange->updateThread);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const std::size_t commands1 = controller.CommandCount();
  const int64_t cpu1 = ThreadCpuNs(context.exchange->updateThread);
  const uint64_t allocs1 = test_support::CountedAllocations();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  sample.reportsRead = read.load() - read0;
  reading.store(false);
#if KELMA_BENCH_HAS_REPORTS
  reader.join();
#endif
  sample.lost = lost.load();
  // One position command per cycle, and with a changing speed one speed command too.
  const double cycles = static_cast<double>(commands1 - commands0) / (changingSpeed ? 2.0 : 1.0);
  if (cycles == 0) {
    std::fprintf(stderr, "no cycle in the window\n");
    return false;
  }
  sample.cyclesPerSecond = cycles / elapsed;
  sample.cpuUsPerCycle = static_cast<double>(cpu1 - cpu0) / 1000.0 / cycles;
  sample.allocsPerCycle = static_cast<double>(allocs1 - allocs0) / cycles;
  return true;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  using namespace KELMASDK::bench;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 4;
  const double windowS = argc > 2 ? std::atof(argv[2]) : 2.0;
  const bool changing = argc > 3 && std::string(argv[3]) == "changing";
  if (rounds < 1 || !(windowS > 0.0)) {
    std::fprintf(stderr, "usage: report_cost [rounds] [window seconds] [fixed|changing]\n");
    return 2;
  }
  std::printf("# reports %s; %s speed; round cycles/s cpu_us/cycle allocs/cycle read lost\n",
              KELMA_BENCH_HAS_REPORTS ? "read every 10 ms" : "none (the build before)",
              changing ? "changing" : "fixed");
  for (int round = 1; round <= rounds; ++round) {
    Sample sample;
    if (!RunRound(windowS, changing, sample)) {
      return 1;
    }
    std::printf("%d %.1f %.2f %.3f %llu %llu\n", round, sample.cyclesPerSecond,
                sample.cpuUsPerCycle, sample.allocsPerCycle,
                static_cast<unsigned long long>(sample.reportsRead),
                static_cast<unsigned long long>(sample.lost));
    std::fflush(stdout);
  }
  return 0;
}

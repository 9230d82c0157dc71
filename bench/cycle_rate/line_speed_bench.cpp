// Serial update cycles against the controller simulator delivering its replies at line speed
// (byte by byte at 115200 baud, or in pieces as a USB serial adapter hands them over), with the
// library's own reading: cycles per second, the update thread's CPU time, system calls and
// wake-ups per exchange. One line of figures per case, for a script to set against another
// build's (bench/cycle_rate/compare-line-speed.sh).
//
//   line_speed DELIVERY [window seconds, default 2]
//   DELIVERY: instant | baud (one byte every 86.8 us) | pieces (12 bytes every 1042 us)
//             | split (the middle of each reply line 2 ms late)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/client_operations.h"
#include "motion_writer.h"
#include "seat_session.h"
#include "system_call_counter.h"
#include "thread_probe.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Model {
  const char* name;
  const char* identification;
};

constexpr Model kModels[] = {{"4-axis", "KELMA-DEVICE"}, {"6-axis", "KELMA6-DEVICE"}};

bool Deliver(const char* delivery, sim::ControllerOptions& options) {
  if (std::strcmp(delivery, "instant") == 0) {
    return true;
  }
  if (std::strcmp(delivery, "baud") == 0) {
    options.pieceBytes = 1;
    options.pieceInterval = std::chrono::nanoseconds(86'806);
    return true;
  }
  if (std::strcmp(delivery, "pieces") == 0) {
    options.pieceBytes = 12;
    options.pieceInterval = std::chrono::microseconds(1042);
    return true;
  }
  if (std::strcmp(delivery, "split") == 0) {
    options.pieceBytes = 1;
    options.pieceInterval = std::chrono::nanoseconds(86'806);
    options.splitGap = std::chrono::milliseconds(2);
    return true;
  }
  return false;
}

std::atomic<int> updateThreadTid{0};

// The update callback runs on the update thread: from its first call on, that thread's
// system calls are counted, and its id is known.
void OnUpdateThread() {
  CountCallsOfThisThread();
  updateThreadTid.store(CurrentThreadId());
}

struct Figures {
  double cyclesPerSecond = 0;
  double cpuUsPerExchange = 0;
  double callsPerExchange = 0;
  double wakeupsPerExchange = 0;
};

bool Run(const Model& model, const char* delivery, Pace pace, bool changingSpeed, double windowS,
         Figures& figures) {
  sim::ControllerOptions options;
  options.identification = model.identification;
  Deliver(delivery, options);
  SeatSession session(options);
  ClientContext& context = session.Context();
  SetCallbackUpdateFunction(context, OnUpdateThread);
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "%s: the update thread did not start its cycles\n", model.name);
    return false;
  }
  SetAxisProcessingMode(context, false);  // the host's targets go to the wire as written
  MotionWriter writer(context, pace, changingSpeed);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  sim::ControllerSim& controller = session.Controller();
  const int tid = updateThreadTid.load();
  const std::size_t first = controller.CommandCount();
  const int64_t cpu0 = ThreadCpuNs(context.exchange->updateThread);
  const uint64_t calls0 = CountedCalls();
  const int64_t switches0 = VoluntarySwitches(tid);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const std::size_t last = controller.CommandCount();
  const int64_t cpu1 = ThreadCpuNs(context.exchange->updateThread);
  const uint64_t calls1 = CountedCalls();
  const int64_t switches1 = VoluntarySwitches(tid);
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

  const std::vector<std::string> commands = controller.Commands();
  std::size_t positions = 0;
  std::size_t exchanges = 0;
  for (std::size_t i = first; i < last && i < commands.size(); ++i) {
    positions += commands[i].starts_with("p") ? 1 : 0;
    exchanges += commands[i].starts_with("p") || commands[i].starts_with("a") ? 1 : 0;
  }
  if (positions == 0 || cpu0 < 0 || switches0 < 0) {
    std::fprintf(stderr, "%s: no position command in the window\n", model.name);
    return false;
  }
  const double perExchange = 1.0 / static_cast<double>(exchanges);
  figures.cyclesPerSecond = static_cast<double>(positions) / elapsed;
  figures.cpuUsPerExchange = static_cast<double>(cpu1 - cpu0) / 1000.0 * perExchange;
  figures.callsPerExchange = static_cast<double>(calls1 - calls0) * perExchange;
  figures.wakeupsPerExchange = static_cast<double>(switches1 - switches0) * perExchange;
  return true;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  using namespace KELMASDK::bench;
  KELMASDK::sim::ControllerOptions check;
  const char* delivery = argc > 1 ? argv[1] : "";
  const double windowS = argc > 2 ? std::atof(argv[2]) : 2.0;
  if (!Deliver(delivery, check) || !(windowS > 0.0)) {
    std::fprintf(stderr, "usage: line_speed instant|baud|pieces|split [window seconds]\n");
    return 2;
  }
  std::printf("# %-24s %-8s %9s %10s %10s %10s\n", "case", "delivery", "cycles/s", "cpu us/ex",
              "calls/ex", "wakes/ex");
  bool ok = true;
  for (const Model& model : kModels) {
    for (Pace pace : {Pace::EveryMillisecond, Pace::AsFastAsPossible}) {
      for (bool changingSpeed : {false, true}) {
        Figures figures;
        if (!Run(model, delivery, pace, changingSpeed, windowS, figures)) {
          ok = false;
          continue;
        }
        const std::string name = std::string(model.name) + "-" +
                                 (pace == Pace::EveryMillisecond ? "1ms" : "flat") + "-" +
                                 (changingSpeed ? "changing" : "fixed");
        std::printf("  %-24s %-8s %9.1f %10.1f %10.2f %10.2f\n", name.c_str(), delivery,
                    figures.cyclesPerSecond, figures.cpuUsPerExchange, figures.callsPerExchange,
                    figures.wakeupsPerExchange);
        std::fflush(stdout);
      }
    }
  }
  return ok ? 0 : 1;
}

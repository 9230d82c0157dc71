// Wake-ups of an open library's update thread while the host writes nothing: with the host
// watchdog off, armed and not yet due, armed once it has parked the seat, and once cueing has
// been stopped and has come to rest. Next to a baseline measured in the same run: a thread that
// polls every 10 ms, as a watchdog without a timed wait would have to.
//
//   idle_wakeups [window seconds]      (3 s by default)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/safety_settings.h"
#include "seat_session.h"
#include "thread_probe.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> updateThreadTid{0};
void RecordUpdateThread() { updateThreadTid.store(CurrentThreadId()); }

struct Window {
  double seconds = 0.0;
  long long switches = -1;
  std::size_t commands = 0;
  double PerSecond() const { return switches < 0 ? -1.0 : static_cast<double>(switches) / seconds; }
};

// Counts the voluntary switches of thread `tid` (each one a sleep or a wait the thread began,
// so each wake-up after it) and the simulator's commands over `windowS`.
Window Measure(int tid, const sim::ControllerSim* controller, double windowS) {
  const std::size_t commands0 = controller != nullptr ? controller->CommandCount() : 0;
  const int64_t switches0 = VoluntarySwitches(tid);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const int64_t switches1 = VoluntarySwitches(tid);
  Window window;
  window.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (switches0 >= 0 && switches1 >= 0) {
    window.switches = switches1 - switches0;
  }
  window.commands = controller != nullptr ? controller->CommandCount() - commands0 : 0;
  return window;
}

Window PollingBaseline(double windowS) {
  std::atomic<bool> stop{false};
  std::atomic<int> tid{0};
  std::thread poller([&] {
    tid.store(CurrentThreadId());
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  while (tid.load() == 0) {
    std::this_thread::yield();
  }
  const Window window = Measure(tid.load(), nullptr, windowS);
  stop.store(true);
  poller.join();
  return window;
}

void PrintWindow(const char* name, const Window& window, double baselinePerSecond,
                 const char* note) {
  std::printf("%-26s %8.2f %10lld %12.2f %10.4f %9zu%s\n", name, window.seconds, window.switches,
              window.PerSecond(), window.PerSecond() / baselinePerSecond, window.commands, note);
}

// Opens the session with its update thread's id recorded, up to its first cycle.
bool OpenWatched(SeatSession& session) {
  SetCallbackUpdateFunction(session.Context(), RecordUpdateThread);
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "idle_wakeups: the update thread did not start its cycles\n");
    return false;
  }
  return true;
}

enum class Watchdog { Off, ArmedNotDue, ArmedParked };

bool RunCase(Watchdog watchdog, double windowS, double baselinePerSecond) {
  SeatSession session{sim::ControllerOptions{}};
  ClientContext& context = session.Context();
  if (watchdog == Watchdog::ArmedNotDue) {
    SetHostTimeout(context, 60'000);
  } else if (watchdog == Watchdog::ArmedParked) {
    SetHostTimeout(context, 100);
  }
  if (!OpenWatched(session)) {
    return false;
  }
  if (watchdog == Watchdog::ArmedParked) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    while (!IsParked(context) && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!IsParked(context)) {
      std::fprintf(stderr, "idle_wakeups: the watchdog did not park\n");
      return false;
    }
  }
  // Past the last cycle and its 5 ms pause: from here on the thread only waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Window window = Measure(updateThreadTid.load(), &session.Controller(), windowS);
  const char* name = watchdog == Watchdog::Off           ? "watchdog off"
                     : watchdog == Watchdog::ArmedNotDue ? "armed 60 s, not yet due"
                                                         : "armed 100 ms, parked";
  PrintWindow(name, window, baselinePerSecond, "");
  return window.switches >= 0;
}

// Cueing driven for a moment and stopped: once its filters have washed out to rest the loop
// waits again, as if cueing had never been used.
bool RunCueingStopped(double windowS, double baselinePerSecond) {
  SeatSession session{sim::ControllerOptions{}};
  ClientContext& context = session.Context();
  if (!OpenWatched(session)) {
    return false;
  }
  kelma_telemetry telemetry{};
  telemetry.size = sizeof(telemetry);
  telemetry.accelX = 1.0F;
  for (int i = 0; i < 30; ++i) {
    WriteTelemetry(context, &telemetry);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopCueing(context);
  const Clock::time_point stopped = Clock::now();
  // Idle once no command has come for half a second (the loop sends every cycle while cueing
  // runs); the default washout's slow tail takes about 40 s.
  std::size_t commands = session.Controller().CommandCount();
  Clock::time_point lastCommand = Clock::now();
  while (Clock::now() - lastCommand < std::chrono::milliseconds(500)) {
    if (Clock::now() - stopped > std::chrono::seconds(120)) {
      std::fprintf(stderr, "idle_wakeups: cueing did not come to rest\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t now = session.Controller().CommandCount();
    if (now != commands) {
      commands = now;
      lastCommand = Clock::now();
    }
  }
  const double restS = std::chrono::duration<double>(lastCommand - stopped).count();
  const Window window = Measure(updateThreadTid.load(), &session.Controller(), windowS);
  char note[64];
  std::snprintf(note, sizeof(note), "   (at rest %.1f s after StopCueing)", restS);
  PrintWindow("cueing stopped, at rest", window, baselinePerSecond, note);
  return window.switches >= 0;
}

// One park: the wake-ups from the host's last Write to the park, and the park's own cycle.
bool RunPark(double baselinePerSecond) {
  SeatSession session{sim::ControllerOptions{}};
  ClientContext& context = session.Context();
  if (!OpenWatched(session)) {
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int tid = updateThreadTid.load();
  const std::size_t commands0 = session.Controller().CommandCount();
  const int64_t switches0 = VoluntarySwitches(tid);
  SetHostTimeout(context, 1000);
  const Clock::time_point t0 = Clock::now();
  while (!IsParked(context)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int64_t switches1 = VoluntarySwitches(tid);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double perSecond = static_cast<double>(switches1 - switches0) / seconds;
  std::printf("%-26s %8.2f %10lld %12.2f %10.4f %9zu\n", "armed 1 s, up to its park", seconds,
              static_cast<long long>(switches1 - switches0), perSecond,
              perSecond / baselinePerSecond, session.Controller().CommandCount() - commands0);
  return true;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  using namespace KELMASDK::bench;
  const double windowS = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (!(windowS > 0.0)) {
    std::fprintf(stderr, "usage: idle_wakeups [window seconds]\n");
    return 2;
  }
  const Window baseline = PollingBaseline(windowS);
  if (baseline.switches <= 0) {
    std::fprintf(stderr, "idle_wakeups: cannot read the threads' switches from /proc\n");
    return 1;
  }
  std::printf("Update thread wake-ups while the host writes nothing (4-axis simulator).\n");
  std::printf("ratio = wake-ups per second / those of a thread polling every 10 ms, same run.\n\n");
  std::printf("%-26s %8s %10s %12s %10s %9s\n", "case", "window s", "wake-ups", "per second",
              "ratio", "commands");
  std::printf("%-26s %8.2f %10lld %12.2f %10.4f %9s\n", "baseline: 10 ms polling", baseline.seconds,
              baseline.switches, baseline.PerSecond(), 1.0, "-");
  bool ok = true;
  for (Watchdog watchdog : {Watchdog::Off, Watchdog::ArmedNotDue, Watchdog::ArmedParked}) {
    ok = RunCase(watchdog, windowS, baseline.PerSecond()) && ok;
  }
  ok = RunCueingStopped(windowS, baseline.PerSecond()) && ok;
  ok = RunPark(baseline.PerSecond()) && ok;
  return ok ? 0 : 1;
}

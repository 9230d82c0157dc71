// Serial update cycles against the controller simulator delivering its replies at line speed
// (byte by byte at 115200 baud, or in pieces as a USB serial adapter hands them over), with the
// library's own reading: cycles per second, the update thread's CPU time, system calls and
// wake-ups per exchange. One line of figures per case, for a script to set against another
// build's (bench/cycle_rate/compare_line_speed.py). Last, the floor: the same exchange on the
// same delivery by a bare poll and read loop without the library (`bare-floor`), and by one that
// first sleeps the reply's time (`bare-sleep-floor`).
//
//   line_speed DELIVERY [window seconds, default 2]
//   DELIVERY: instant | baud (one byte every 86.8 us) | pieces (12 bytes every 1042 us)
//             | split (the middle of each reply line 2 ms late)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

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

// The floor: the same exchange without the library, on a thread of its own against the same
// simulator and delivery. The bare loop writes the four-axis position command, waits on the
// terminal with poll and reads what has come until the line feed (one poll and one read per
// piece, the least a reader that never sleeps blind can do), then sleeps 5 ms, as the update
// thread's pause does. Its CPU, calls and wake-ups per exchange are what any reader of these
// lines pays.
// With `sleepFirst`, the loop first sleeps the reply's time at 115200 baud (27 bytes), as a
// reader that sleeps through the line does, and only then polls and reads: the floor of a
// sleeping reader.
bool RunBare(const char* delivery, double windowS, bool sleepFirst, Figures& figures) {
  sim::ControllerOptions options;
  Deliver(delivery, options);
  sim::ControllerSim controller(options);
  const std::string path = "/dev/" + controller.PortName();
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  if (fd < 0 || tcgetattr(fd, &settings) != 0) {
    std::fprintf(stderr, "bare: cannot open %s\n", path.c_str());
    return false;
  }
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
  std::atomic<bool> running{true};
  std::atomic<int> tid{0};
  std::atomic<long> exchanges{0};
  std::thread loop([&] {
    CountCallsOfThisThread();
    tid.store(CurrentThreadId());
    char buffer[512];
    while (running.load()) {
      if (write(fd, "p80808080;", 10) != 10) {
        return;
      }
      if (sleepFirst) {
        const timespec line{0, 27 * 86'806};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &line, nullptr);
      }
      for (bool whole = false; !whole;) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 500) <= 0) {
          return;
        }
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) {
          return;
        }
        whole = std::memchr(buffer, '\n', static_cast<std::size_t>(got)) != nullptr;
      }
      exchanges.fetch_add(1);
      const timespec pause{0, 5'000'000};
      clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long first = exchanges.load();
  const int64_t cpu0 = ThreadCpuNs(loop);
  const uint64_t calls0 = CountedCalls();
  const int64_t switches0 = VoluntarySwitches(tid.load());
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const long last = exchanges.load();
  const int64_t cpu1 = ThreadCpuNs(loop);
  const uint64_t calls1 = CountedCalls();
  const int64_t switches1 = VoluntarySwitches(tid.load());
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  running.store(false);
  loop.join();
  close(fd);
  if (last <= first || cpu0 < 0 || switches0 < 0) {
    std::fprintf(stderr, "bare: no exchange in the window\n");
    return false;
  }
  const double perExchange = 1.0 / static_cast<double>(last - first);
  figures.cyclesPerSecond = static_cast<double>(last - first) / elapsed;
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
  for (const bool sleepFirst : {false, true}) {
    Figures floor;
    if (RunBare(delivery, windowS, sleepFirst, floor)) {
      std::printf("  %-24s %-8s %9.1f %10.1f %10.2f %10.2f\n",
                  sleepFirst ? "bare-sleep-floor" : "bare-floor", delivery, floor.cyclesPerSecond,
                  floor.cpuUsPerExchange, floor.callsPerExchange, floor.wakeupsPerExchange);
    } else {
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

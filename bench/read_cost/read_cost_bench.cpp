// What a serial exchange costs the update thread, through the public header alone: the
// library-wide instance on the controller simulator's port (the first argument), axis processing
// off and a host writing new targets every millisecond at a fixed speed, so that every cycle is
// one position exchange. The update callback runs on the update thread at the end of each
// cycle: it counts the cycles and reads its own thread's CPU time (GetThreadTimes; under Wine
// from /proc, in 10 ms ticks) and, on Linux and under Wine, its voluntary context switches
// (/proc/thread-self/status, read only at the window's two ends). Prints cycles per second,
// CPU µs and wake-ups per exchange over the window.
//
//   read_cost PORT [window seconds, default 4]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "kelma.h"
#include "remember_port.h"
#include "thread_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// The calling thread's voluntary context switches; -1 where unreadable.
long long ThisThreadSwitches() {
#ifdef _WIN32
  std::ifstream status("Z:\\proc\\thread-self\\status");
#else
  std::ifstream status("/proc/thread-self/status");
#endif
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::atoll(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
    }
  }
  return -1;
}

std::atomic<long long> cycles{0};
std::atomic<long long> cpuNs{0};
// Set by the main thread: the next cycle reads its switches into `switches` and clears it.
std::atomic<bool> readSwitches{false};
std::atomic<long long> switches{-2};
std::atomic<long long> cyclesAtSwitches{0};
std::atomic<long long> cpuAtSwitches{0};

void OnCycle() {
  const long long n = cycles.fetch_add(1) + 1;
  const int64_t cpu = kelma_bench::ThisThreadCpuNs();
  cpuNs.store(cpu);
  if (readSwitches.exchange(false)) {
    cyclesAtSwitches.store(n);
    cpuAtSwitches.store(cpu);
    switches.store(ThisThreadSwitches());
  }
}

struct Mark {
  long long cycles;
  long long cpuNs;
  long long switches;
  Clock::time_point at;
};

Mark Take() {
  switches.store(-2);
  readSwitches.store(true);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
  while (switches.load() == -2 && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Mark{cyclesAtSwitches.load(), cpuAtSwitches.load(), switches.load(), Clock::now()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string port = argc > 1 ? argv[1] : "";
  const double windowS = argc > 2 ? std::atof(argv[2]) : 4.0;
  if (port.empty() || !(windowS > 0) || !kelma_bench::RememberPort(port)) {
    std::fprintf(stderr, "usage: read_cost PORT [window seconds]\n");
    return 2;
  }
  if (kelmaOpen() != 0) {
    return 1;
  }
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
  while (!kelmaIsReady() && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!kelmaIsReady()) {
    std::fprintf(stderr, "the seat did not become ready\n%s", kelmaGetBackLog());
    kelmaClose();
    return 1;
  }
  kelmaSetAxisProcessingMode(false);
  kelmaSetCallbackUpdateFunction(OnCycle);
  std::atomic<bool> writing{true};
  std::thread writer([&writing] {
    _kelma_data_packet packet{};
    packet.speedAxis123 = packet.accelAxis123 = packet.speedAxis4 = packet.accelAxis4 = 0.5F;
    packet.rotationMR = packet.gravityMR = 1.0F;
    for (int i = 0; writing.load(); ++i) {
      // Every write a new target, so that every cycle sends a new position.
      packet.axis1 = 0.2F + 0.6F * static_cast<float>(i % 200) / 200.0F;
      packet.axis2 = packet.axis3 = packet.axis4 = packet.axis1;
      kelmaWrite(&packet);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Mark first = Take();
  std::this_thread::sleep_for(std::chrono::duration<double>(windowS));
  const Mark last = Take();
  writing.store(false);
  writer.join();
  kelmaSetCallbackUpdateFunction(nullptr);
  kelmaClose();
  const long long exchanges = last.cycles - first.cycles;
  const double elapsed = std::chrono::duration<double>(last.at - first.at).count();
  if (exchanges <= 0 || first.switches < 0 || last.switches < 0) {
    std::fprintf(stderr, "no cycle in the window, or the switches are unreadable\n");
    return 1;
  }
  std::printf(
      "%s cycles/s %.1f cpu_us/exch %.1f wakes/exch %.2f\n", port.c_str(),
      static_cast<double>(exchanges) / elapsed,
      static_cast<double>(last.cpuNs - first.cpuNs) / 1000.0 / static_cast<double>(exchanges),
      static_cast<double>(last.switches - first.switches) / static_cast<double>(exchanges));
  return 0;
}

// How late the host watchdog parks the seat past its time-out: the library-wide instance on the
// controller simulator's port (KELMA_WIRE_AT_ONCE, as bench/wire_latency/wine-serial.sh names
// it, or the first argument), armed with 100 ms; each round writes one packet and takes the time
// until kelmaIsParked, which turns true once the origin command has been written ("stream": after
// 0.3 s of writes at 60 Hz). Prints the lateness past the 100 ms (median, p95, max) in ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "kelma.h"
#include "remember_port.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeoutMs = 100;

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const char* variable = std::getenv("KELMA_WIRE_AT_ONCE");
  const std::string port = argc > 1 ? argv[1] : (variable != nullptr ? variable : "");
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
  const bool stream = argc > 3 && std::string(argv[3]) == "stream";
  if (port.empty() || rounds < 1 || !kelma_bench::RememberPort(port)) {
    std::fprintf(stderr,
                 "usage: park_latency PORT [rounds [stream]] (or KELMA_WIRE_AT_ONCE=PORT)\n");
    return 2;
  }
  if (kelmaOpen() != 0) {
    return 1;
  }
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
  while (!kelmaIsReady() && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!kelmaIsReady() || kelmaSetHostTimeout(kTimeoutMs) != 0) {
    std::fprintf(stderr, "the seat did not become ready\n%s", kelmaGetBackLog());
    kelmaClose();
    return 1;
  }
  _kelma_data_packet packet{};
  packet.speedAxis123 = packet.accelAxis123 = packet.speedAxis4 = packet.accelAxis4 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  std::vector<double> lateMs;
  for (int round = 0; round < rounds; ++round) {
    // With "stream", the host first writes at 60 Hz for 0.3 s, as a game does, then stops.
    if (stream) {
      const Clock::time_point start = Clock::now();
      while (Clock::now() - start < std::chrono::milliseconds(300)) {
        packet.pitch = -packet.pitch;
        kelmaWrite(&packet);
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
      }
    }
    packet.pitch = round % 2 == 0 ? 0.1F : -0.1F;
    kelmaWrite(&packet);
    const Clock::time_point written = Clock::now();
    // The write ends the park before (the next cycle clears it), then the watchdog parks again.
    while (kelmaIsParked() && Clock::now() - written < std::chrono::seconds(5)) {
    }
    while (!kelmaIsParked()) {
      if (Clock::now() - written > std::chrono::seconds(5)) {
        std::fprintf(stderr, "no park within 5 s\n");
        kelmaClose();
        return 1;
      }
    }
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - written).count();
    lateMs.push_back(elapsedMs - kTimeoutMs);
  }
  kelmaClose();
  std::printf(
      "%s: park past the %d ms time-out, %d rounds: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
      stream ? "after a 60 Hz stream" : "after one write", kTimeoutMs, rounds,
      Percentile(lateMs, 0.5), Percentile(lateMs, 0.95), Percentile(lateMs, 1.0));
  return 0;
}

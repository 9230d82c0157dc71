// Write-to-wire latency: per packet that reaches the wire, the time from the host's Write
// returning to the simulated controller reading the position command that carries it from the
// pseudo-terminal, for a 60 Hz, a 144 Hz and a 1 kHz host (four-axis model, axis processing off,
// fixed speed, the controller replying at once or at 115200 baud).
//
//   wire_latency [seconds per host, default 5]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/client_operations.h"
#include "engine/packet_exchange.h"
#include "seat_session.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Wire values 3 to 242 stand for the packets: axis1 = code / 255 goes to the wire as the
// command's first hex pair. A code comes back after 240 writes, long after its packet's cycle.
constexpr int kFirstCode = 3;
constexpr int kCodes = 240;

struct Host {
  const char* name;
  std::chrono::nanoseconds period;
};

constexpr Host kHosts[] = {{"60 Hz", std::chrono::nanoseconds(16'666'667)},
                           {"144 Hz", std::chrono::nanoseconds(6'944'444)},
                           {"1 kHz", std::chrono::nanoseconds(1'000'000)}};

// The host: writes on deadlines `period` apart, each packet with the next code, and notes when
// each Write returned (by code; read only after the thread has ended).
class TimedWriter {
 public:
  TimedWriter(ClientContext& context, std::chrono::nanoseconds period)
      : context_(context), period_(period), thread_([this] { Run(); }) {}
  ~TimedWriter() { Stop(); }
  TimedWriter(const TimedWriter&) = delete;
  TimedWriter& operator=(const TimedWriter&) = delete;

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  // Every write's code and return time, in order.
  std::vector<std::pair<int, Clock::time_point>> written;

 private:
  void Run() {
    written.reserve(200'000);
    Clock::time_point next = Clock::now();
    for (int i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
      const int code = kFirstCode + i % kCodes;
      _kelma_data_packet packet = InitialPacket();
      packet.axis1 = static_cast<float>(code) / 255.0F;
      Write(context_, &packet);
      written.emplace_back(code, Clock::now());
      next += period_;
      std::this_thread::sleep_until(next);
    }
  }

  ClientContext& context_;
  const std::chrono::nanoseconds period_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Percentile(std::vector<double>& values, double share) {
  const std::size_t index = std::min(
      values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
  return values[index];
}

bool Measure(const char* delivery, const Host& host, double seconds) {
  sim::ControllerOptions options;
  if (std::string(delivery) == "115200 baud") {
    options.pieceBytes = 1;
    options.pieceInterval = std::chrono::nanoseconds(86'806);
  }
  SeatSession session(options);
  ClientContext& context = session.Context();
  if (!session.OpenAndWaitForFirstCycle()) {
    std::fprintf(stderr, "the update thread did not start its cycles\n");
    return false;
  }
  SetAxisProcessingMode(context, false);
  sim::ControllerSim& controller = session.Controller();
  TimedWriter writer(context, host.period);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t first = controller.CommandCount();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  writer.Stop();
  const std::vector<std::string> commands = controller.Commands();
  const std::vector<Clock::time_point> times = controller.CommandTimes();

  // For each position command, the latest write of its code that returned before it arrived.
  std::vector<double> latenciesUs;
  std::size_t w = 0;
  std::array<Clock::time_point, 256> lastWrite{};
  for (std::size_t i = first; i < commands.size() && i < times.size(); ++i) {
    if (!commands[i].starts_with("p") || commands[i].size() < 3) {
      continue;
    }
    while (w < writer.written.size() && writer.written[w].second <= times[i]) {
      lastWrite[static_cast<std::size_t>(writer.written[w].first)] = writer.written[w].second;
      ++w;
    }
    const int code = std::stoi(commands[i].substr(1, 2), nullptr, 16);
    if (code < kFirstCode || code >= kFirstCode + kCodes ||
        lastWrite[static_cast<std::size_t>(code)] == Clock::time_point{}) {
      continue;
    }
    latenciesUs.push_back(std::chrono::duration<double, std::micro>(
                              times[i] - lastWrite[static_cast<std::size_t>(code)])
                              .count());
  }
  if (latenciesUs.empty()) {
    std::fprintf(stderr, "%s: no position command carried a timed packet\n", host.name);
    return false;
  }
  const double p50 = Percentile(latenciesUs, 0.50);
  const double p99 = Percentile(latenciesUs, 0.99);
  const double max = *std::max_element(latenciesUs.begin(), latenciesUs.end());
  std::printf("  %-12s %-7s %8zu %10.0f %10.0f %10.0f\n", delivery, host.name, latenciesUs.size(),
              p50, p99, max);
  std::fflush(stdout);
  return true;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  using namespace KELMASDK::bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  if (!(seconds > 0.0)) {
    std::fprintf(stderr, "usage: wire_latency [seconds per host]\n");
    return 2;
  }
  std::printf("Write returning to the position command read from the terminal, in us:\n");
  std::printf("  %-12s %-7s %8s %10s %10s %10s\n", "replies", "host", "packets", "p50", "p99",
              "max");
  bool ok = true;
  for (const char* delivery : {"at once", "115200 baud"}) {
    for (const Host& host : kHosts) {
      ok = Measure(delivery, host, seconds) && ok;
    }
  }
  return ok ? 0 : 1;
}

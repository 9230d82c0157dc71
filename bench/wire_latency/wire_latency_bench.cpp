// Write-to-wire latency: per packet that reaches the wire, the time from the host's Write
// returning to its position command being read by the simulated controller from the
// pseudo-terminal (natively; the controller replying at once or at 115200 baud), and to its
// motion message being received by the simulated LAN unit on loopback (both builds), for a
// 60 Hz, a 144 Hz and a 1 kHz host (four-axis model, axis processing off, fixed speed).
// Each reading is an upper bound of the first byte's or the datagram's leaving.
//
// The LAN part sends to loopback only; run it in a network namespace of its own (the
// protocol's ports are fixed):
//
//   tests/sandbox/sandbox-run.sh --net wire_latency [seconds per host, default 5] [serial|lan]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "engine/packet_exchange.h"
#include "lan_sim.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "protocol/lan_texts.h"

#ifdef KELMA_BENCH_SERIAL
#include "seat_session.h"
#endif

namespace KELMASDK::bench {
namespace {

// Wire values 3 to 242 stand for the packets: axis1 = code / 255 goes to the wire as the
// command's first hex pair (the LAN message's "axis1"). A code comes back after 240 writes,
// long after its packet's cycle.
constexpr int kFirstCode = 3;
constexpr int kCodes = 240;

struct Host {
  const char* name;
  int64_t periodNs;
};

constexpr Host kHosts[] = {{"60 Hz", 16'666'667}, {"144 Hz", 6'944'444}, {"1 kHz", 1'000'000}};

// The host: writes on deadlines `period` apart, each packet with the next code, and notes when
// each Write returned (by code; read only after the thread has ended).
class TimedWriter {
 public:
  TimedWriter(ClientContext& context, int64_t periodNs)
      : context_(context), periodNs_(periodNs), thread_([this] { Run(); }) {}
  ~TimedWriter() { Stop(); }
  TimedWriter(const TimedWriter&) = delete;
  TimedWriter& operator=(const TimedWriter&) = delete;

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  // Every write's code and return time (the monotonic clock), in order.
  std::vector<std::pair<int, int64_t>> written;

 private:
  void Run() {
    written.reserve(200'000);
    int64_t next = platform::MonotonicNowNs();
    for (int i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
      const int code = kFirstCode + i % kCodes;
      _kelma_data_packet packet = InitialPacket();
      packet.axis1 = static_cast<float>(code) / 255.0F;
      Write(context_, &packet);
      written.emplace_back(code, platform::MonotonicNowNs());
      next += periodNs_;
      platform::SleepUntilNs(next);
    }
  }

  ClientContext& context_;
  const int64_t periodNs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Percentile(std::vector<double> values, double share) {
  const std::size_t index = std::min(
      values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
  return values[index];
}

// What reached the wire: the code each command carried (-1: none) and when it was read.
struct Arrivals {
  std::vector<int> codes;
  std::vector<int64_t> timesNs;
};

// For each arrival, the latest write of its code that returned before it; prints p50, p99, max
// and the median time between arrivals (the loop's period when the host writes faster than the
// loop runs, the host's own otherwise).
bool Report(const char* link, const char* delivery, const Host& host, const Arrivals& arrivals,
            const std::vector<std::pair<int, int64_t>>& written) {
  std::vector<double> latenciesUs;
  std::vector<double> gapsUs;
  std::array<int64_t, 256> lastWrite{};
  std::size_t w = 0;
  int64_t previous = 0;
  for (std::size_t i = 0; i < arrivals.codes.size(); ++i) {
    const int code = arrivals.codes[i];
    const int64_t at = arrivals.timesNs[i];
    while (w < written.size() && written[w].second <= at) {
      lastWrite[static_cast<std::size_t>(written[w].first)] = written[w].second;
      ++w;
    }
    if (code < kFirstCode || code >= kFirstCode + kCodes ||
        lastWrite[static_cast<std::size_t>(code)] == 0) {
      continue;
    }
    latenciesUs.push_back(static_cast<double>(at - lastWrite[static_cast<std::size_t>(code)]) /
                          1000.0);
    if (previous != 0) {
      gapsUs.push_back(static_cast<double>(at - previous) / 1000.0);
    }
    previous = at;
  }
  if (latenciesUs.size() < 2) {
    std::fprintf(stderr, "%s %s: no command carried a timed packet\n", link, host.name);
    return false;
  }
  std::printf("  %-6s %-12s %-7s %8zu %10.0f %10.0f %10.0f %10.0f\n", link, delivery, host.name,
              latenciesUs.size(), Percentile(latenciesUs, 0.50), Percentile(latenciesUs, 0.99),
              *std::max_element(latenciesUs.begin(), latenciesUs.end()), Percentile(gapsUs, 0.50));
  std::fflush(stdout);
  return true;
}

void Settle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

#ifdef KELMA_BENCH_SERIAL
bool MeasureSerial(const char* delivery, const Host& host, double seconds) {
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
  TimedWriter writer(context, host.periodNs);
  Settle(0.3);
  const std::size_t first = controller.CommandCount();
  Settle(seconds);
  writer.Stop();
  const std::vector<std::string> commands = controller.Commands();
  const auto times = controller.CommandTimes();
  Arrivals arrivals;
  for (std::size_t i = first; i < commands.size() && i < times.size(); ++i) {
    if (!commands[i].starts_with("p") || commands[i].size() < 3) {
      continue;
    }
    // The simulator's clock is steady_clock, CLOCK_MONOTONIC as the library's.
    arrivals.codes.push_back(std::stoi(commands[i].substr(1, 2), nullptr, 16));
    arrivals.timesNs.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(times[i].time_since_epoch()).count());
  }
  return Report("serial", delivery, host, arrivals, writer.written);
}
#endif

// The folder of a private remembered-port file, and an environment with the given serial ports
// and interfaces only.
struct PrivateEnvironment {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("kelma-wire-latency-" + std::to_string(platform::MonotonicNowNs()));
  Environment env;

  PrivateEnvironment(std::vector<std::string> ports,
                     std::vector<platform::Ipv4Interface> interfaces) {
    std::filesystem::create_directories(folder);
    const std::string folderName = (folder / "").string();
    env.listSerialPorts = [ports = std::move(ports)] { return ports; };
    env.portFileFolder = [folderName] { return folderName; };
    env.listInterfaces = [interfaces = std::move(interfaces)] { return interfaces; };
  }
  ~PrivateEnvironment() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  PrivateEnvironment(const PrivateEnvironment&) = delete;
  PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;
};

#ifdef _WIN32
// Under Wine, against a native simulator behind a COM port that writes "TIME COMMAND" lines
// (--log-commands --log-times: the time on CLOCK_MONOTONIC_RAW, which Wine's performance
// counter, and so the library's monotonic clock, counts) to a log file.
std::vector<std::pair<int64_t, std::string>> ReadTimedLog(const std::string& path) {
  std::vector<std::pair<int64_t, std::string>> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line.starts_with("#")) {
      continue;
    }
    lines.emplace_back(std::atoll(line.c_str()), line.substr(space + 1));
  }
  return lines;
}

bool MeasureCom(const char* delivery, const std::string& port, const std::string& log,
                const Host& host, double seconds) {
  PrivateEnvironment place({std::string(port.begin(), port.end())}, {});
  ClientContext context(std::move(place.env));
  bool ok = false;
  const int64_t giveUp = platform::MonotonicNowNs() + 20'000'000'000;
  bool started = Open(context) == 0;
  while (started && platform::MonotonicNowNs() < giveUp) {
    const auto lines = ReadTimedLog(log);
    if (std::any_of(lines.begin(), lines.end(),
                    [](const auto& l) { return l.second.starts_with("p"); })) {
      break;
    }
    Settle(0.05);
  }
  if (started) {
    SetAxisProcessingMode(context, false);
    TimedWriter writer(context, host.periodNs);
    Settle(0.3);
    const int64_t from = platform::MonotonicNowNs();
    Settle(seconds);
    writer.Stop();
    Settle(0.2);  // the simulator logs every 50 ms
    Arrivals arrivals;
    for (const auto& [at, command] : ReadTimedLog(log)) {
      if (at >= from && command.starts_with("p") && command.size() >= 3) {
        arrivals.codes.push_back(std::stoi(command.substr(1, 2), nullptr, 16));
        arrivals.timesNs.push_back(at);
      }
    }
    ok = Report("serial", delivery, host, arrivals, writer.written);
  } else {
    std::fprintf(stderr, "%s did not open\n", port.c_str());
  }
  Close(context);
  return ok;
}
#endif

// The code in a motion message's "axis1", -1 when there is none.
int CodeOfMessage(const std::string& message) {
  const std::string key = "\"axis1\":";
  const std::size_t at = message.find(key);
  if (at == std::string::npos) {
    return -1;
  }
  const double value = std::atof(message.c_str() + at + key.size());
  return static_cast<int>(value * 255.0 + 0.5);
}

bool MeasureLan(const Host& host, double seconds) {
  sim::LanUnit unit(sim::LanUnitOptions{});
  if (!unit.Start()) {
    std::fprintf(stderr, "UDP port %u is taken\n", unsigned{kLanUnitPort});
    return false;
  }
  // No serial port to probe, a private folder for the remembered-port file, loopback only.
  PrivateEnvironment place({}, {{0x7F000001, 0xFF000000}});
  bool ok = false;
  {
    ClientContext context(std::move(place.env));
    if (Open(context) == 0 && unit.WaitForMessages(1, 30000)) {
      SetAxisProcessingMode(context, false);
      TimedWriter writer(context, host.periodNs);
      Settle(0.3);
      const std::size_t first = unit.Messages().size();
      Settle(seconds);
      writer.Stop();
      const std::vector<std::string> messages = unit.Messages();
      const std::vector<int64_t> times = unit.MessageTimesNs();
      Arrivals arrivals;
      for (std::size_t i = first; i < messages.size() && i < times.size(); ++i) {
        arrivals.codes.push_back(CodeOfMessage(messages[i]));
        arrivals.timesNs.push_back(times[i]);
      }
      ok = Report("LAN", "-", host, arrivals, writer.written);
    } else {
      std::fprintf(stderr, "the LAN unit was not found\n");
    }
    Close(context);
  }
  unit.Stop();
  return ok;
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  using namespace KELMASDK::bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const std::string which = argc > 2 ? argv[2] : "all";
  if (!(seconds > 0.0) || (which != "all" && which != "serial" && which != "lan")) {
    std::fprintf(stderr, "usage: wire_latency [seconds per host] [serial|lan]\n");
    return 2;
  }
  if (!KELMASDK::platform::StartSockets()) {
    return 1;
  }
  std::printf(
      "Write returning to the command read from the terminal or the datagram received,\n"
      "in us; gap: median time between two of them:\n");
  std::printf("  %-6s %-12s %-7s %8s %10s %10s %10s %10s\n", "link", "replies", "host", "packets",
              "p50", "p99", "max", "gap");
  bool ok = true;
#ifdef KELMA_BENCH_SERIAL
  if (which != "lan") {
    for (const char* delivery : {"at once", "115200 baud"}) {
      for (const Host& host : kHosts) {
        ok = MeasureSerial(delivery, host, seconds) && ok;
      }
    }
  }
#endif
#ifdef _WIN32
  // Set by wine-serial.sh: the COM ports of a simulator replying at once and of one at 115200
  // baud, and the folder of their logs (PORT.log).
  const char* logs = std::getenv("KELMA_WIRE_LOGS");
  if (which != "lan" && logs != nullptr) {
    for (const auto& [delivery, variable] : {std::pair{"at once", "KELMA_WIRE_AT_ONCE"},
                                             std::pair{"115200 baud", "KELMA_WIRE_BAUD"}}) {
      const char* port = std::getenv(variable);
      if (port == nullptr) {
        continue;
      }
      const std::string log = std::string(logs) + "\\" + port + ".log";
      for (const Host& host : kHosts) {
        ok = MeasureCom(delivery, port, log, host, seconds) && ok;
      }
    }
  }
#endif
  if (which != "serial") {
    for (const Host& host : kHosts) {
      ok = MeasureLan(host, seconds) && ok;
    }
  }
  KELMASDK::platform::StopSockets();
  return ok ? 0 : 1;
}

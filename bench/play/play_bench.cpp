// kelmactl play's cost on loopback, against a bare receiving loop measured in the same run:
// - CPU per datagram of the receiving thread (getrusage of the thread), for a bare recvfrom loop,
//   play's receiver without forwarding, and with two forward targets;
// - the time from a datagram's send (stamped into it) to its telemetry written
//   (kelma_seat_write_telemetry returned), against send to recvfrom returned in the bare loop;
// - the seat's cycles per second (position commands the controller simulator got) without and
//   with forwarding.
// The seat is a kelma_seat on the controller simulator's pseudo-terminal, chosen by its port
// alone, with a private TMPDIR; the datagrams go to 127.0.0.1 only.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "play_receiver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kelmactl::PlayReceiver;
using kelmactl::PlaySettings;
using kelmactl::UdpAddress;
using kelmactl::UdpSocket;

constexpr uint16_t kPort = 40511;
constexpr int kRate = 1000;

int64_t Now() { return Clock::now().time_since_epoch().count(); }

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A Forza Dash datagram with the send time in its position fields (232..240).
std::vector<unsigned char> Datagram(uint32_t i) {
  std::vector<unsigned char> b(311, 0);
  b[0] = 1;
  std::memcpy(&b[4], &i, 4);
  const float forward = 1.0f + 0.5f * static_cast<float>(std::sin(i * 0.01));
  std::memcpy(&b[28], &forward, 4);
  const int64_t stamp = Now();
  std::memcpy(&b[232], &stamp, 8);
  return b;
}

int64_t StampOf(const unsigned char* data) {
  int64_t stamp;
  std::memcpy(&stamp, data + 232, 8);
  return stamp;
}

struct Result {
  double cpuPerDatagramUs = 0;
  double medianUs = 0, p99Us = 0;
  double cyclesPerSecond = 0;
  uint64_t datagrams = 0;
};

void Send(std::atomic<bool>& done, int count) {
  UdpSocket sender;
  std::string why;
  sender.OpenSender(why);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 / kRate) * i);
    const auto b = Datagram(static_cast<uint32_t>(i));
    sender.Send(b.data(), b.size(), {kelmactl::kLoopback, kPort}, why);
  }
  std::this_thread::sleep_for(200ms);
  done = true;
}

Result Summarise(std::vector<double>& latencies, double cpu, uint64_t datagrams, double cycles,
                 double seconds) {
  Result r;
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    r.medianUs = latencies[latencies.size() / 2];
    r.p99Us = latencies[latencies.size() * 99 / 100];
  }
  r.cpuPerDatagramUs = datagrams > 0 ? 1e6 * cpu / static_cast<double>(datagrams) : 0;
  r.cyclesPerSecond = cycles / seconds;
  r.datagrams = datagrams;
  return r;
}

std::size_t Positions(const KELMASDK::sim::ControllerSim& controller) {
  std::size_t n = 0;
  for (const std::string& c : controller.Commands()) {
    n += !c.empty() && c[0] == 'p';
  }
  return n;
}

// The bare loop: recvfrom and nothing else.
Result Bare(KELMASDK::sim::ControllerSim& controller, int count) {
  UdpSocket socket;
  std::string why;
  socket.Listen(kPort, false, why);
  std::atomic<bool> done{false};
  std::vector<double> latencies;
  latencies.reserve(count);
  uint64_t got = 0;
  const std::size_t before = Positions(controller);
  const auto start = Clock::now();
  const double cpu0 = ThreadCpuSeconds();
  std::thread sender(Send, std::ref(done), count);
  std::vector<unsigned char> buffer(65536);
  while (!done) {
    if (!kelmactl::WaitForDatagram({&socket}, 20)) {
      continue;
    }
    UdpAddress from;
    while (socket.Receive(buffer.data(), buffer.size(), from) > 0) {
      latencies.push_back((Now() - StampOf(buffer.data())) / 1000.0);
      ++got;
    }
  }
  const double cpu = ThreadCpuSeconds() - cpu0;
  sender.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return Summarise(latencies, cpu, got, static_cast<double>(Positions(controller) - before),
                   seconds);
}

Result Play(kelma_seat* seat, KELMASDK::sim::ControllerSim& controller, int count, int forwards) {
  PlaySettings settings;
  settings.game = kelma_games::Game::kForza;
  settings.ports = {kPort};
  settings.anyInterface = false;
  std::vector<std::unique_ptr<UdpSocket>> sinks;
  for (int i = 0; i < forwards; ++i) {
    sinks.push_back(std::make_unique<UdpSocket>());
    std::string why;
    sinks.back()->Listen(0, false, why);
    settings.forwards.push_back({kelmactl::kLoopback, sinks.back()->LocalPort()});
  }
  std::vector<double> latencies;
  latencies.reserve(count);
  const PlayReceiver* self = nullptr;
  PlayReceiver receiver(
      settings, [](const std::string&) {},
      [&](const kelma_telemetry& t) {
        const bool ok = kelma_seat_write_telemetry(seat, &t) == 0;
        latencies.push_back((Now() - StampOf(self->Datagram())) / 1000.0);
        return ok;
      });
  self = &receiver;
  std::string why;
  if (!receiver.Start(why)) {
    std::fprintf(stderr, "play_cost: %s\n", why.c_str());
    std::exit(1);
  }
  std::atomic<bool> done{false};
  const std::size_t before = Positions(controller);
  const auto start = Clock::now();
  const double cpu0 = ThreadCpuSeconds();
  std::thread sender(Send, std::ref(done), count);
  while (!done) {
    receiver.Turn(20);
  }
  const double cpu = ThreadCpuSeconds() - cpu0;
  sender.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return Summarise(latencies, cpu, receiver.Counts().datagrams,
                   static_cast<double>(Positions(controller) - before), seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int count = seconds * kRate;
  const std::string folder = std::filesystem::temp_directory_path() / "kelma-play-bench";
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);
  KELMASDK::sim::ControllerSim controller;
  kelma_seat* seat = kelma_seat_create();
  const std::string port = controller.SlavePath().substr(std::strlen("/dev/"));
  kelma_seat_select_port(seat, port.c_str());
  kelma_seat_open_async(seat);
  const auto until = Clock::now() + 20s;
  while (!kelma_seat_is_ready(seat) && Clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  if (!kelma_seat_is_ready(seat)) {
    std::fprintf(stderr, "play_cost: the simulated seat did not start\n");
    return 1;
  }
  std::printf("play_cost: %d datagrams at %d Hz per run, Forza Dash, loopback\n", count, kRate);
  std::printf("%-28s %10s %12s %10s %10s %12s\n", "run", "datagrams", "CPU/dgram us", "median us",
              "p99 us", "cycles/s");
  Result bare{}, plain{}, forwarding{};
  for (int round = 0; round < 2; ++round) {
    bare = Bare(controller, count);
    plain = Play(seat, controller, count, 0);
    forwarding = Play(seat, controller, count, 2);
    for (const auto& [name, r] :
         {std::pair{"bare recvfrom loop", bare}, std::pair{"play, no forwarding", plain},
          std::pair{"play, two forward targets", forwarding}}) {
      std::printf("%-28s %10llu %12.2f %10.1f %10.1f %12.1f\n", name,
                  static_cast<unsigned long long>(r.datagrams), r.cpuPerDatagramUs, r.medianUs,
                  r.p99Us, r.cyclesPerSecond);
    }
  }
  std::printf(
      "ratios (last round): CPU play/bare %.2f, forwarding/play %.2f; latency median "
      "play/bare %.2f, p99 %.2f; cycle rate forwarding/play %.3f\n",
      plain.cpuPerDatagramUs / bare.cpuPerDatagramUs,
      forwarding.cpuPerDatagramUs / plain.cpuPerDatagramUs, plain.medianUs / bare.medianUs,
      plain.p99Us / bare.p99Us, forwarding.cyclesPerSecond / plain.cyclesPerSecond);
  kelma_seat_destroy(seat);
  std::filesystem::remove_all(folder);
  return 0;
}

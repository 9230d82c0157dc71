// Line reads against their line's arrival: per delivery (at once, 115200 baud, 12-byte pieces),
// (1) the status read after a 1500-byte reply: the time from the status line's last byte leaving
// the simulated controller (the simulator's own schedule: its first piece when the command is
// read, each next one a piece interval later) to ReadLine returning; (2) a hang-up during a read
// of a line expected long: the time from the simulator's HangUp call to ReadLine returning.
// Medians and maxima over the rounds; the floor of both is 0.
//
//   build/release/bench/cycle_rate/line_reads [rounds, default 30]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "serial/serial_port.h"

namespace KELMASDK::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Delivery {
  const char* name;
  std::size_t pieceBytes;
  std::chrono::nanoseconds interval;
};

constexpr Delivery kDeliveries[] = {{"at once", 0, std::chrono::nanoseconds(0)},
                                    {"115200 baud", 1, std::chrono::nanoseconds(86'806)},
                                    {"12-byte pieces", 12, std::chrono::nanoseconds(1'041'667)}};

const std::string kStatus = "KELMA-STATUS-15-EXT4-0000\r\n";

sim::ControllerOptions Options(const Delivery& delivery) {
  sim::ControllerOptions options;
  options.pieceBytes = delivery.pieceBytes;
  options.pieceInterval = delivery.interval;
  return options;
}

// When the last piece of `bytes` leaves, for a reply scheduled at `start`.
Clock::time_point LastPiece(const Delivery& delivery, Clock::time_point start, std::size_t bytes) {
  if (delivery.pieceBytes == 0) {
    return start;
  }
  const std::size_t pieces = (bytes + delivery.pieceBytes - 1) / delivery.pieceBytes;
  return start + delivery.interval * static_cast<long>(pieces - 1);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, const Delivery& delivery, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%-42s %-15s median %7.3f ms  max %7.3f ms  (%zu)\n", what, delivery.name,
              values[values.size() / 2], values.back(), values.size());
}

void StatusAfterLongReply(const Delivery& delivery, int rounds) {
  sim::ControllerSim controller(Options(delivery));
  auto port = OpenSerialPort(controller.PortName(), false);
  const std::string command = "p80808080;";
  auto ask = [&](const std::string& reply) {
    controller.QueueRawReply(command, reply);
    port->Write(command);
    return port->ReadLine();
  };
  std::vector<double> late;
  for (int i = 0; i < 4; ++i) {
    ask(kStatus);
  }
  for (int round = 0; round < rounds; ++round) {
    ask(std::string(1500, 'g') + "\r\n");
    const std::size_t before = controller.CommandCount();
    const std::string line = ask(kStatus);
    const auto returned = Clock::now();
    if (line != kStatus.substr(0, kStatus.size() - 2)) {
      std::printf("unexpected line: %s\n", line.c_str());
      std::exit(1);
    }
    const auto commandAt = controller.CommandTimes().at(before);
    late.push_back(Ms(returned - LastPiece(delivery, commandAt, kStatus.size())));
  }
  Print("status read after a 1500-byte reply", delivery, late);
}

void HangUpDuringRead(const Delivery& delivery, int rounds) {
  std::vector<double> late;
  for (int round = 0; round < rounds; ++round) {
    sim::ControllerSim controller(Options(delivery));
    auto port = OpenSerialPort(controller.PortName(), false);
    const std::string longLine(1500, 'l');
    for (int i = 0; i < 4; ++i) {
      controller.QueueRawReply("v;", longLine + "\n");
      port->Write("v;");
      port->ReadLine();
    }
    controller.QueueRawReply("v;", std::string(600, 'h'));
    Clock::time_point hungUp;
    std::thread unplug([&] {
      controller.WaitForCommands(controller.CommandCount() + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + round % 10));
      hungUp = Clock::now();
      controller.HangUp();
    });
    port->Write("v;");
    port->ReadLine();
    const auto returned = Clock::now();
    unplug.join();
    late.push_back(Ms(returned - hungUp));
  }
  Print("hang-up during a read of a long line", delivery, late);
}

}  // namespace
}  // namespace KELMASDK::bench

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  for (const auto& delivery : KELMASDK::bench::kDeliveries) {
    KELMASDK::bench::StatusAfterLongReply(delivery, rounds);
  }
  for (const auto& delivery : KELMASDK::bench::kDeliveries) {
    KELMASDK::bench::HangUpDuringRead(delivery, rounds / 3 + 1);
  }
  return 0;
}

#include "host_drive.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace kelma_bench {

using Clock = std::chrono::steady_clock;

void Drive(kelma_seat* seat, KELMASDK::sim::ControllerSim& controller, double seconds,
           DrivePhase& phase) {
  _kelma_data_packet packet{};
  packet.speedAxis123 = packet.accelAxis123 = 0.5f;
  packet.rotationMR = packet.gravityMR = 1.0f;
  const auto count = [&] {
    const auto commands = controller.Commands();
    controller.ClearCommands();
    return static_cast<double>(std::count_if(commands.begin(), commands.end(),
                                             [](const std::string& c) { return c[0] == 'p'; }));
  };
  count();
  const auto start = Clock::now();
  auto next = start;
  for (int i = 0; Clock::now() - start < std::chrono::duration<double>(seconds); ++i) {
    packet.roll = 0.3f * static_cast<float>((i % 200) - 100) / 100.0f;
    const auto before = Clock::now();
    kelma_seat_write(seat, &packet);
    const auto after = Clock::now();
    phase.writeNs.push_back(std::chrono::duration<double, std::nano>(after - before).count());
    next += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(next);
  }
  phase.seconds += std::chrono::duration<double>(Clock::now() - start).count();
  phase.cycles += count();
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[static_cast<std::size_t>(q * (values.size() - 1))];
}

}  // namespace kelma_bench

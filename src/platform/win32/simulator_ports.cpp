#include "platform/simulator_ports.h"

namespace KELMASDK::platform {

// Windows has no pseudo-terminals for the simulator: a simulated controller there sits behind a
// COM port of its own (e.g. a virtual null-modem pair), which the registry lists.
std::vector<std::string> RegisteredSimulatorPorts(const std::string&) { return {}; }

std::string SimulatorRegistrationName(long pid) {
  return "kelma_simulator_" + std::to_string(pid) + ".txt";
}

std::string ProcessStartTime(long) { return std::string(); }

}  // namespace KELMASDK::platform

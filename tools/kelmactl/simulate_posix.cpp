// kelmactl simulate on POSIX: the controller simulator on a pseudo-terminal, the remembered port
// pointing at it while it runs.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "commands.h"
#include "console.h"
#include "controller_sim.h"
#include "platform/files.h"
#include "serial/port_discovery.h"
#include "simulate.h"

namespace kelmactl {

using namespace KELMASDK;

int SimulateController(const ControllerModel& model) {
  sim::ControllerOptions options;
  options.identification = std::string(model.identification);
  sim::ControllerSim controller(options);
  const std::string port = controller.SlavePath().substr(std::string("/dev/").size());

  // The remembered port names the simulator while it runs; the old file comes back at the end.
  const std::string file = GetPortFileFolder() + kDefaultPortFileName;
  const std::optional<std::string> before = platform::ReadSmallFile(file);
  WriteDefaultPort(file, port);
  const auto [readable, stored] = ReadDefaultPort(file);
  if (!readable || stored != port) {
    throw Failure("the remembered-port file " + file + " could not be written");
  }
  const auto restore = [&] {
    // Only while it still names the simulator: a port remembered meanwhile stays.
    const auto [still, now] = ReadDefaultPort(file);
    if (!still || now != port) {
      return std::string("left as it is now (it no longer names the simulator)");
    }
    if (before) {
      platform::WriteSmallFile(file, *before);
      return "restored (\"" + *before + "\" again)";
    }
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(file), ignored);
    return std::string("removed again (no port was remembered before)");
  };

  std::cout
      << "Simulated " << model.name << " controller (" << model.identification << ") on "
      << controller.SlavePath() << ".\n"
      << "Remembered port: " << port << " (" << file << "; "
      << (before ? "its old content comes back" : "removed") << " when this ends).\n"
      << "A game that opens kelma as this user (with the same TMPDIR) now drives it: the library\n"
      << "tries the remembered port first, the start-up ends in state 7 (Running), kelmaIsReady()\n"
      << "true, firmware " << options.version << ", serial number " << options.serialNumber
      << ";\nthe game's packets then arrive here as "
      << (model.positionCommand != nullptr ? "speed and position commands"
                                           : "speed commands (this model takes no positions)")
      << ". Ctrl-C ends.\n"
      << std::flush;
  LiveLine live;
  std::size_t count = 0;
  std::string latest;
  const auto update = [&](bool always) {
    // Taken and cleared, so that the simulator keeps no record of hours of commands.
    const std::vector<std::string> commands = controller.Commands();
    controller.ClearCommands();
    count += commands.size();
    if (!commands.empty()) {
      latest = commands.back();
    }
    live.Show(Received(count, latest, "commands"), always);
  };
  while (!Interrupted()) {
    update(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  update(true);
  live.Finish();
  std::cout << "stopped the simulated controller; the remembered-port file " << restore() << "\n";
  return kExitOk;
}

}  // namespace kelmactl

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
#include "platform/utf8.h"
#include "registration.h"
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
  const std::wstring file = GetPortFileFolder() + L"kelma_default_comport.txt";
  const std::optional<std::string> before = platform::ReadSmallFile(file);
  WriteDefaultPort(file, platform::FromUtf8(port));
  const auto [readable, stored] = ReadDefaultPort(file);
  if (!readable || platform::ToUtf8(stored) != port) {
    throw Failure("the remembered-port file " + platform::ToUtf8(file) + " could not be written");
  }
  // The terminal among the ports the library lists for this user while the simulator lives, so
  // that a seat chosen by serial number and the seat list find it too.
  const sim::Registration registration(platform::ToUtf8(GetPortFileFolder()),
                                       controller.SlavePath());
  const auto restore = [&] {
    // Only while it still names the simulator: a port remembered meanwhile stays.
    const auto [still, now] = ReadDefaultPort(file);
    if (!still || platform::ToUtf8(now) != port) {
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
      << "Remembered port: " << port << " (" << platform::ToUtf8(file) << "; "
      << (before ? "its old content comes back" : "removed") << " when this ends).\n"
      << "A game that opens kelma as this user (with the same TMPDIR) now drives it: the library\n"
      << "tries the remembered port first, the start-up ends in state 7 (Running), kelmaIsReady()\n"
      << "true, firmware " << options.version << ", serial number " << options.serialNumber
      << ";\nthe game's packets then arrive here as "
      << (model.positionCommand != nullptr ? "speed and position commands"
                                           : "speed commands (this model takes no positions)")
      << ".\n"
      << (registration.ok()
              ? "Registered in " + registration.path() +
                    ": the seat list and a seat chosen by serial number find it too" +
                    (registration.staleRemoved() > 0
                         ? " (removed " + std::to_string(registration.staleRemoved()) +
                               " registration(s) of simulators that had ended)"
                         : std::string()) +
                    ".\n"
              : "Not registered (" + registration.error() +
                    "): only the remembered port leads to it.\n")
      << "Closing this terminal ends it as Ctrl-C does, restoring the remembered port. Ctrl-C "
         "ends.\n"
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

// kelmactl simulate on POSIX: the controller simulator on a pseudo-terminal, the remembered port
// pointing at it while it runs.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

#include "commands.h"
#include "console.h"
#include "controller_sim.h"
#include "kelma.h"
#include "registration.h"
#include "simulate.h"

namespace kelmactl {
namespace {

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The remembered port's name, or none.
std::optional<std::string> Remembered() {
  char name[256];
  return kelma_get_remembered_port(name, sizeof(name)) == 1 ? std::optional<std::string>(name)
                                                            : std::nullopt;
}

}  // namespace

using namespace KELMASDK;

int SimulateController(const sim::DeviceModel& model) {
  sim::ControllerOptions options;
  options.identification = std::string(model.identification);
  sim::ControllerSim controller(options);
  const std::string port = controller.SlavePath().substr(std::string("/dev/").size());

  // The remembered port names the simulator while it runs; the old file comes back at the end.
  char path[1024];
  kelma_remembered_port_file(path, sizeof(path));
  const std::string file = path;
  const std::optional<std::string> before = ReadBytes(file);
  if (kelma_set_remembered_port(port.c_str()) != 0) {
    throw Failure("the remembered-port file " + file + " could not be written");
  }
  // The terminal among the ports the library lists for this user while the simulator lives, so
  // that a seat chosen by serial number and the seat list find it too.
  const sim::Registration registration(file.substr(0, file.find_last_of('/')),
                                       controller.SlavePath());
  const auto restore = [&] {
    // Only while it still names the simulator: a port remembered meanwhile stays.
    if (Remembered() != port) {
      return std::string("left as it is now (it no longer names the simulator)");
    }
    if (before) {
      // Byte for byte as it was.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << *before;
      return "restored (\"" + *before + "\" again)";
    }
    kelma_forget_remembered_port();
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
      << (model.actuators > 0 ? "speed and position commands"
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

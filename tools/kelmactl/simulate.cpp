// kelmactl simulate: a simulated controller or LAN unit that an unchanged game drives, for
// developing without a seat.
#include "simulate.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "commands.h"
#include "console.h"
#include "lan_sim.h"
#include "simulate_game.h"

namespace kelmactl {
namespace {

using namespace KELMASDK;
using sim::DeviceModel;

// The model named on the command line: four (the default), six or ha.
const DeviceModel& ModelNamed(const std::string& name) {
  const char* rows[][2] = {{"four", "four-axis"}, {"six", "six-axis"}, {"ha", "HA"}};
  for (const auto& row : rows) {
    if (name == row[0]) {
      for (const DeviceModel& model : sim::kDeviceModels) {
        if (model.name == row[1]) {
          return model;
        }
      }
    }
  }
  throw UsageError("--model is four, six or ha, not \"" + name + "\"");
}

}  // namespace

std::string Received(std::size_t count, const std::string& latest, const char* what) {
  return "received " + std::to_string(count) + " " + what +
         (latest.empty() ? std::string() : ", the latest " + latest.substr(0, 60));
}

int SimulateLanUnit(const DeviceModel& model) {
  // Only the count and the latest message are kept for the screen.
  std::mutex mutex;
  std::size_t count = 0;
  std::string latest;
  sim::LanUnitOptions options;
  options.marker = std::string(model.lanMarker) + "SN0001";
  options.onMessage = [&](const std::string& message) {
    const std::lock_guard lock(mutex);
    ++count;
    latest = message;
  };
  sim::LanUnit unit(options);
  if (!unit.Start()) {
    throw Failure("UDP port " + std::to_string(sim::kUnitPort) +
                  " cannot be bound (another LAN unit or simulator runs?)");
  }
  std::cout << "Simulated " << model.name << " LAN unit (" << options.marker
            << ") listening on UDP port " << sim::kUnitPort << " of every interface.\n"
            << "A game that opens kelma finds it when no serial controller answers: the library\n"
            << "broadcasts \"" << sim::kUnitPing
            << "\" on every interface, the unit answers, and the\n"
            << "game's packets arrive here as JSON messages, each acknowledged.\n"
            << "Ctrl-C ends.\n"
            << std::flush;
  LiveLine live;
  while (!Interrupted()) {
    std::string line;
    {
      const std::lock_guard lock(mutex);
      line = Received(count, latest, "messages");
    }
    live.Show("pings " + std::to_string(unit.PingCount()) + ", " + line);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  live.Finish();
  unit.Stop();
  std::cout << "stopped the simulated LAN unit\n";
  return kExitOk;
}

int RunSimulate(Arguments& args) {
  if (auto game = args.Option("--game")) {
    return SimulateGame(*game, args);
  }
  const DeviceModel& model = ModelNamed(args.Option("--model").value_or("four"));
  const bool lan = args.Flag("--lan");
  args.Done();
  if (lan && model.lanMarker.empty()) {
    throw UsageError("the " + std::string(model.name) + " model has no LAN unit");
  }
  CatchInterrupt();
  return lan ? SimulateLanUnit(model) : SimulateController(model);
}

}  // namespace kelmactl

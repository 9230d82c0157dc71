// kelmactl park, remember and forget: origin mode and the remembered port.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "commands.h"
#include "engine/client_operations.h"
#include "serial/port_discovery.h"
#include "session.h"

namespace kelmactl {
namespace {

using namespace KELMASDK;

std::atomic<int> cycles{0};
void CountCycle() { ++cycles; }

std::string PortFile() { return GetPortFileFolder() + kDefaultPortFileName; }

}  // namespace

int RunPark(Arguments& args) {
  const std::optional<std::string> port = args.Option("--port");
  const std::optional<std::string> seat = args.Option("--seat");
  args.Done();
  CheckPortAndSeat(port, seat);
  Session session(port, false, seat);
  ClientContext& context = session.Context();
  // Origin mode from the first cycle on: the seat goes to its rest position and stays there.
  SetOriginMode(context, true);
  SetCallbackUpdateFunction(context, CountCycle);
  std::string why;
  if (!session.Start(why)) {
    throw Failure(why);
  }
  while (cycles.load() == 0 && context.running.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  session.Close();
  if (cycles.load() == 0) {
    throw Failure("the controller stopped before the origin command went out");
  }
  std::cout << "parked: the origin command has been sent\n";
  return kExitOk;
}

int RunRemember(Arguments& args) {
  const std::string name = args.One("the port NAME");
  if (auto problem = RememberedNameProblem(name)) {
    throw UsageError(*problem);
  }
  WriteDefaultPort(PortFile(), name);
  const auto [readable, stored] = ReadDefaultPort(PortFile());
  if (!readable || stored != name) {
    throw Failure("the remembered-port file " + PortFile() + " could not be written");
  }
  std::cout << "remembered " << name << "\n";
  return kExitOk;
}

int RunForget(Arguments& args) {
  args.Done();
  std::error_code error;
  const bool removed = std::filesystem::remove(std::filesystem::path(PortFile()), error);
  if (error) {
    throw Failure("the remembered-port file " + PortFile() +
                  " could not be removed: " + error.message());
  }
  std::cout << (removed ? "forgot the remembered port\n" : "no port was remembered\n");
  return kExitOk;
}

}  // namespace kelmactl

// kelmactl park, remember and forget: origin mode and the remembered port.
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "commands.h"
#include "seat_session.h"

namespace kelmactl {
namespace {

std::atomic<int> cycles{0};
void CountCycle() { ++cycles; }

std::string PortFile() {
  char path[1024];
  kelma_remembered_port_file(path, sizeof(path));
  return path;
}

}  // namespace

int RunPark(Arguments& args) {
  const std::optional<std::string> port = args.Option("--port");
  const std::optional<std::string> seat = args.Option("--seat");
  args.Done();
  CheckPortAndSeat(port, seat);
  SeatSession session(port, false, seat);
  // Origin mode from the first cycle on: the seat goes to its rest position and stays there.
  kelma_seat_set_origin_mode(session.Seat(), true);
  kelma_seat_set_callback_update_function(session.Seat(), CountCycle);
  std::string why;
  if (!session.Start(why)) {
    throw Failure(why);
  }
  while (cycles.load() == 0 && kelma_seat_is_running(session.Seat())) {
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
  if (kelma_set_remembered_port(name.c_str()) != 0) {
    throw Failure("the remembered-port file " + PortFile() + " could not be written");
  }
  std::cout << "remembered " << name << "\n";
  return kExitOk;
}

int RunForget(Arguments& args) {
  args.Done();
  const int forgot = kelma_forget_remembered_port();
  if (forgot < 0) {
    throw Failure("the remembered-port file " + PortFile() + " could not be removed");
  }
  std::cout << (forgot == 1 ? "forgot the remembered port\n" : "no port was remembered\n");
  return kExitOk;
}

}  // namespace kelmactl

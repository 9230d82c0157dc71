// One KELMA object driving its real update thread and serial link against the controller
// simulator on a pseudo-terminal. The only port it probes is the simulator's, the remembered-port
// file goes to a private temporary folder, and the interface list is empty, so nothing is sent
// on any network.
#pragma once

#include <memory>
#include <string>

#include "controller_sim.h"
#include "engine/client_context.h"

namespace KELMASDK::bench {

class SeatSession {
 public:
  explicit SeatSession(sim::ControllerOptions options);
  ~SeatSession();
  SeatSession(const SeatSession&) = delete;
  SeatSession& operator=(const SeatSession&) = delete;

  // Opens the object and waits until the first cycle has sent its position command, or the
  // command beginning with `letter` (up to 20 s); false if it did not.
  bool OpenAndWaitForFirstCycle(char letter = 'p');

  ClientContext& Context() { return *context_; }
  sim::ControllerSim& Controller() { return *controller_; }

 private:
  std::string folder_;
  std::unique_ptr<sim::ControllerSim> controller_;
  std::unique_ptr<ClientContext> context_;
};

}  // namespace KELMASDK::bench

// A host that writes at 1 kHz, for the benches that weigh what a reader of the seat (a dashboard,
// the local channel) costs the host: each Write timed, the cycles counted at the simulator.
#pragma once

#include <vector>

#include "controller_sim.h"
#include "kelma.h"

namespace kelma_bench {

// What one phase of a bench drove: every Write's time, the simulator's position commands, and
// the phase's length.
struct DrivePhase {
  std::vector<double> writeNs;
  double cycles = 0;
  double seconds = 0;
};

// Writes a gentle roll at 1 kHz for `seconds`, timing each call; the cycles are the position
// commands the simulator received meanwhile.
void Drive(kelma_seat* seat, KELMASDK::sim::ControllerSim& controller, double seconds,
           DrivePhase& phase);

// The q-quantile (0 to 1) of the values, 0 for none.
double Quantile(std::vector<double> values, double q);

}  // namespace kelma_bench

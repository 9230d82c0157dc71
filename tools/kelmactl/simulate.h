// kelmactl simulate: the parts that differ between POSIX (the simulated controller on a
// pseudo-terminal) and Windows (no pseudo-terminals: it says what to use instead).
#pragma once

#include <string>

#include "device_models.h"

namespace kelmactl {

// Runs the simulated serial controller of `model` until Ctrl-C, with the remembered port
// pointing at it; returns the exit code.
int SimulateController(const KELMASDK::sim::DeviceModel& model);

// Runs the simulated LAN unit of `model` until Ctrl-C; returns the exit code.
int SimulateLanUnit(const KELMASDK::sim::DeviceModel& model);

// Shows a line that changes: the count of what the simulator received and the latest of it.
std::string Received(std::size_t count, const std::string& latest, const char* what);

}  // namespace kelmactl

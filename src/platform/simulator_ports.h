// The controller simulators of this user that have registered their pseudo-terminals, so that a
// port list includes them: a pseudo-terminal is never a candidate otherwise.
#pragma once

#include <string>
#include <vector>

namespace KELMASDK::platform {

// A registration is the file kelma_simulator_<pid>.txt in `folder` (the remembered-port file's
// folder, ending in the separator), of three lines: the terminal's name below /dev ("pts/5"),
// the simulator's process id, and that process's start time (field 22 of /proc/<pid>/stat).
// A registration counts only when the folder is a real folder of this user that no other user
// can write in, the file is a regular file of this user, the terminal is a pseudo-terminal of
// this user, and a process of this user with that id and start time lives. Every other file (one
// left by a simulator that ended without removing it, among them) is passed over. The names, in
// the order of the process ids; none on Windows. Names and folder are UTF-8.
std::vector<std::string> RegisteredSimulatorPorts(const std::string& folder);

// The registration's file name for a process id.
std::string SimulatorRegistrationName(long pid);

// The start time of the process as its registration records it; empty when it is no living
// process of this user.
std::string ProcessStartTime(long pid);

}  // namespace KELMASDK::platform

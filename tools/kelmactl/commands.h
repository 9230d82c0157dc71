// The kelmactl commands. Each takes its arguments (the command's name already taken) and
// returns the exit code; a wrong command line throws UsageError, a failed device or file
// Failure.
#pragma once

#include "cli.h"

namespace kelmactl {

struct CommandInfo {
  const char* name;
  const char* summary;
  const char* help;
  int (*run)(Arguments& args);
};

int RunPorts(Arguments& args);
int RunStatus(Arguments& args);
int RunSend(Arguments& args);
int RunPark(Arguments& args);
int RunRemember(Arguments& args);
int RunForget(Arguments& args);
int RunReplay(Arguments& args);
int RunPlot(Arguments& args);
int RunExport(Arguments& args);
int RunCueing(Arguments& args);
// kelmactl cueing score (the perceived-motion score), from RunCueing.
int RunCueingScore(Arguments& args);
int RunSimulate(Arguments& args);
int RunProfile(Arguments& args);
int RunDashboard(Arguments& args);  // dashboard.cpp
int RunStop(Arguments& args);
int RunResume(Arguments& args);
int RunPlay(Arguments& args);

// Every command, in the order of kelmactl --help.
const CommandInfo* Commands(std::size_t& count);

}  // namespace kelmactl

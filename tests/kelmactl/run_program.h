// Runs a program in a process of its own and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace kelmactl_test {

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// `env` entries ("NAME=value") are added to this process's environment for the program.
Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace kelmactl_test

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

// A program left running, as one that runs until Ctrl-C: its output can be watched and it can
// be interrupted. Killed when destroyed while it still runs.
class Running {
 public:
  Running(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // What it has printed on its standard output so far.
  std::string Out() const;
  // Waits until its output holds `text`; false when it ended or 20 s passed first.
  bool WaitForOutput(const std::string& text) const;
  // Sends SIGINT (Ctrl-C) and waits for the end.
  Ran Interrupt();

 private:
  // Before pid_: the constructor fills them as it starts the program.
  std::string outPath_;
  std::string errPath_;
  int pid_ = -1;
};

}  // namespace kelmactl_test

#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace kelmactl_test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the program with its output in two new files; returns its process id.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          std::string& outFile, std::string& errFile) {
  char outPath[] = "/tmp/kelmactl-out-XXXXXX";
  char errPath[] = "/tmp/kelmactl-err-XXXXXX";
  const int out = mkstemp(outPath);
  const int err = mkstemp(errPath);
  outFile = outPath;
  errFile = errPath;
  // Everything the child needs is made before the fork: a threaded parent's child may only
  // make system calls until it execs.
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& own : env) {
      replaced = replaced || own.substr(0, own.find('=')) == name;
    }
    if (!replaced) {
      variables.push_back(entry);
    }
  }
  variables.insert(variables.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& v : variables) {
    envp.push_back(v.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) {
    argp.push_back(a.data());
  }
  argp.push_back(nullptr);
  const int devnull = open("/dev/null", O_RDONLY);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(devnull);
  close(out);
  close(err);
  return pid;
}

Ran Collect(int pid, const std::string& outPath, const std::string& errPath) {
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0) {
  }
  Ran ran;
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ran.out = Slurp(outPath);
  ran.err = Slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return ran;
}

}  // namespace

Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::string out;
  std::string err;
  const int pid = Spawn(argv, env, out, err);
  return Collect(pid, out, err);
}

Running::Running(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : pid_(Spawn(argv, env, outPath_, errPath_)) {}

Running::~Running() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Collect(pid_, outPath_, errPath_);
  }
}

std::string Running::Out() const { return Slurp(outPath_); }

bool Running::WaitForOutput(const std::string& text) const {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Out().find(text) == std::string::npos) {
    // Ended (not reaped: Interrupt or the destructor collects it).
    siginfo_t info{};
    const bool ended =
        waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0;
    if (std::chrono::steady_clock::now() > limit || ended) {
      return Out().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Ran Running::Interrupt() {
  kill(pid_, SIGINT);
  const Ran ran = Collect(pid_, outPath_, errPath_);
  pid_ = -1;
  return ran;
}

}  // namespace kelmactl_test

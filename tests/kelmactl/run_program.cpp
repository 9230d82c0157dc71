#include "run_program.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace kelmactl_test {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  char outPath[] = "/tmp/kelmactl-out-XXXXXX";
  char errPath[] = "/tmp/kelmactl-err-XXXXXX";
  const int out = mkstemp(outPath);
  const int err = mkstemp(errPath);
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

  Ran ran;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0) {
  }
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(devnull);
  close(out);
  close(err);
  ran.out = Slurp(outPath);
  ran.err = Slurp(errPath);
  unlink(outPath);
  unlink(errPath);
  return ran;
}

}  // namespace kelmactl_test

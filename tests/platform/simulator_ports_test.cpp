// Which registrations put a simulator's terminal among the listed ports: only a live process of
// this user, naming a pseudo-terminal of this user, in a folder no other user can write in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "platform/simulator_ports.h"
#include "test_support/private_folder.h"

namespace KELMASDK::platform {
namespace {

// A process id that no living process has: a child that has ended and been reaped.
long EndedProcess() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  return static_cast<long>(child);
}

TEST(SimulatorPorts, OnlyALiveRegistrationOfThisUserNamingItsOwnTerminalCounts) {
  sim::ControllerSim simulator;
  const std::string terminal = simulator.SlavePath().substr(std::strlen("/dev/"));
  const long self = static_cast<long>(getpid());
  const std::string started = ProcessStartTime(self);
  ASSERT_FALSE(started.empty());
  const long ended = EndedProcess();
  struct Case {
    const char* what;
    long pid;           // in the file name and the file
    std::string lines;  // the content
    bool listed;
  };
  const auto Lines = [](const std::string& port, long pid, const std::string& start) {
    return port + "\n" + std::to_string(pid) + "\n" + start + "\n";
  };
  const std::vector<Case> cases = {
      {"a live simulator", self, Lines(terminal, self, started), true},
      {"a simulator that ended (its file left behind)", ended, Lines(terminal, ended, started),
       false},
      {"the id reused by another process", self, Lines(terminal, self, started + "1"), false},
      {"another process's id in the file than in its name", self, Lines(terminal, 1, started),
       false},
      {"not a pseudo-terminal", self, Lines("null", self, started), false},
      {"a path out of /dev/pts", self, Lines("pts/../null", self, started), false},
      {"a terminal that is not there", self, Lines("pts/999999", self, started), false},
      {"a line missing", self, terminal + "\n" + std::to_string(self) + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::PrivateFolder folder("kelma-simulator-ports");
    ASSERT_TRUE(folder.ok());
    std::ofstream(folder.path() + "/" + SimulatorRegistrationName(c.pid)) << c.lines;
    const std::vector<std::string> listed = RegisteredSimulatorPorts(folder.folder());
    EXPECT_EQ(listed, c.listed ? std::vector<std::string>{terminal} : std::vector<std::string>{});
  }

  // A folder or a file that another user could have written is not read.
  test_support::PrivateFolder folder("kelma-simulator-ports");
  const std::string file = folder.path() + "/" + SimulatorRegistrationName(self);
  std::ofstream(file) << Lines(terminal, self, started);
  ASSERT_EQ(RegisteredSimulatorPorts(folder.folder()).size(), 1U);
  chmod(folder.path().c_str(), 0770);
  EXPECT_TRUE(RegisteredSimulatorPorts(folder.folder()).empty());
  chmod(folder.path().c_str(), 0700);
  std::filesystem::rename(file, file + ".moved");
  std::filesystem::create_symlink(file + ".moved", file);
  EXPECT_TRUE(RegisteredSimulatorPorts(folder.folder()).empty());
}

}  // namespace
}  // namespace KELMASDK::platform

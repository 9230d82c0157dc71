// Helpers for the tests of the real DLL: the simulators that run.sh starts, the
// remembered-port file, the backlog and waiting on conditions.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "kelma.h"
#include "test_support/backlog.h"
#include "test_support/wait.h"

namespace e2e {

using namespace std::chrono_literals;

// A value of the environment, or an empty text.
std::string Env(const char* name);

// One simulator as run.sh set it up: the COM port it sits on and the commands it received.
class Simulator {
 public:
  // Reads the port from the environment variable; empty when the runner did not set it.
  explicit Simulator(const char* variable);

  const std::string& Port() const { return port_; }
  bool Present() const { return !port_.empty(); }

  // Every command received so far, in order.
  std::vector<std::string> Commands() const;
  // The commands after the start-up's last one ("key;").
  std::vector<std::string> MotionCommands() const;
  bool WaitForCommand(const std::string& command, std::chrono::milliseconds limit = 15s) const;
  bool WaitForCommands(std::size_t count, std::chrono::milliseconds limit = 15s) const;
  // Tells the simulator a line of its control file: "unplug", "plug" (a new terminal behind
  // the same COM port), "status CODE". It obeys within about 50 ms.
  void Control(const std::string& line) const;
  // How many terminals the simulator has had: 1, and one more for each "plug".
  std::size_t Plugs() const;

 private:
  std::string port_;
  std::string logPath_;
  std::string controlPath_;
};

// Makes the library's port search try `port` first: the remembered-port file under the
// user's temporary folder (the single seat's, or the one of a seat's serial number).
void RememberPort(const std::string& port,
                  const std::wstring& fileName = L"kelma_default_comport.txt");

// The backlog, one entry a line; entries in order; waiting with a deadline.
using KELMASDK::test_support::BacklogLines;
using KELMASDK::test_support::InOrder;
using KELMASDK::test_support::WaitFor;

// The packet that a new instance starts with.
_kelma_data_packet InitialPacket();

}  // namespace e2e

// kelmactl send: raw commands to a started controller, and the lines it answers.
#include <iostream>
#include <memory>

#include "commands.h"
#include "protocol/device_connection.h"
#include "serial/device_bridge.h"
#include "session.h"

namespace kelmactl {

using namespace KELMASDK;

int RunSend(Arguments& args) {
  const std::optional<std::string> port = args.Option("--port");
  const std::optional<std::string> seat = args.Option("--seat");
  const std::vector<std::string> commands = args.Rest();
  if (commands.empty()) {
    throw UsageError("no command to send");
  }
  CheckPortAndSeat(port, seat);
  for (const std::string& command : commands) {
    if (auto problem = CommandProblem(command)) {
      throw UsageError(*problem + "; refused");
    }
  }
  std::unique_ptr<PrivateFolder> folder;
  auto bridge = std::make_shared<DeviceBridge>(Discovery(port, folder, seat));
  // The start-up of the library, on this thread: only a started controller takes commands.
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge)};
  const int state = connection.state.load();
  if (state <= Initial) {
    throw Failure("the controller did not start: state " + std::to_string(state) + " (" +
                  kelma_state_name(state) + ")");
  }
  for (const std::string& command : commands) {
    std::cout << "> " << command << "\n" << std::flush;
    bridge->Send(command);
    // Every line that comes before the link's reply time-out passes.
    int lines = 0;
    for (std::string line = bridge->Receive(); line != kReplyTimeOut; line = bridge->Receive()) {
      std::cout << line << "\n" << std::flush;
      ++lines;
      if (command == "usb;") {
        break;  // answered by the link itself, as often as it is asked
      }
    }
    if (lines == 0) {
      std::cout << "(no reply)\n" << std::flush;
    }
  }
  return kExitOk;
}

}  // namespace kelmactl

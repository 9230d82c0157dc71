// kelmactl send: raw commands to a started controller, and the lines it answers.
#include <iostream>
#include <memory>

#include "commands.h"
#include "kelma.h"
#include "seat_session.h"

namespace kelmactl {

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
  // The start-up of the library, on this thread: only a started controller takes commands.
  const std::unique_ptr<kelma_console, void (*)(kelma_console*)> console(
      kelma_console_open(port ? port->c_str() : nullptr, seat ? seat->c_str() : nullptr),
      kelma_console_close);
  if (console == nullptr) {
    throw Failure("the library could not open a console");
  }
  const int state = kelma_console_state(console.get());
  if (state <= KELMA_STATE_INITIAL) {
    throw Failure("the controller did not start: " + StateText(state));
  }
  for (const std::string& command : commands) {
    std::cout << "> " << command << "\n" << std::flush;
    kelma_console_send(console.get(), command.c_str());
    // Every line that comes before the link's reply time-out passes.
    int lines = 0;
    char line[1024];
    while (kelma_console_receive(console.get(), line, sizeof(line)) == 1) {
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

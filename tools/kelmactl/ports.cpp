// kelmactl ports: the serial ports in the order the library tries them.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "kelma.h"
#include "platform/utf8.h"
#include "serial/port_discovery.h"

namespace kelmactl {
namespace {

using namespace KELMASDK;

// The controller's identification, or why there is none. True when a controller answered.
bool Probe(const std::string& name, std::string& text) {
  kelma_port_answer answer{};
  answer.size = sizeof(answer);
  if (kelma_port_probe(name.c_str(), &answer) != 0) {
    text = "cannot be asked (not a port name)";
    return false;
  }
  if (answer.answered == 0) {
    text = answer.reason;
    return false;
  }
  const auto orNone = [](const char* reply) {
    return *reply == '\0' ? std::string("(no answer)") : std::string(reply);
  };
  text = std::string(answer.identification) + ": " + answer.model_name + ", firmware " +
         orNone(answer.firmware) + ", serial number " + orNone(answer.serial_number);
  return true;
}

}  // namespace

int RunPorts(Arguments& args) {
  const bool probe = args.Flag("--probe");
  args.Done();
  const auto [readable, remembered] =
      ReadDefaultPort(GetPortFileFolder() + L"kelma_default_comport.txt");
  std::vector<std::pair<std::wstring, bool>> order;
  if (readable && !remembered.empty()) {
    order.emplace_back(remembered, true);
  }
  for (const std::wstring& port : ListSerialPorts()) {
    if (!(readable && port == remembered)) {
      order.emplace_back(port, false);
    }
  }
  if (order.empty()) {
    std::cout << "no serial ports\n";
    return probe ? kExitFailure : kExitOk;
  }
  bool anyController = false;
  for (const auto& [port, isRemembered] : order) {
    std::string line = platform::ToUtf8(port);
    if (isRemembered) {
      line += " (remembered)";
    }
    if (probe) {
      std::string text;
      anyController = Probe(platform::ToUtf8(port), text) || anyController;
      line += "  " + text;
    }
    std::cout << line << "\n" << std::flush;
  }
  if (probe && !anyController) {
    throw Failure("no controller answered on any port");
  }
  return kExitOk;
}

}  // namespace kelmactl

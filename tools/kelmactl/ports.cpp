// kelmactl ports: the serial ports in the order the library tries them.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "protocol/bridge.h"
#include "protocol/controller_models.h"
#include "protocol/wire_format.h"
#include "serial/port_discovery.h"
#include "serial/serial_port.h"

namespace kelmactl {
namespace {

using namespace KELMASDK;

std::string ModelName(const std::string& identification) {
  const ControllerModel* model = ModelOfIdentification(identification);
  return model == nullptr ? std::string("unknown model") : std::string(model->name);
}

std::string Answer(SerialPort& port, const char* command) {
  port.Write(command);
  return port.ReadLine();
}

// The controller's identification, or why there is none. True when a controller answered.
bool Probe(const std::string& name, std::string& text) {
  const std::unique_ptr<SerialPort> port = OpenSerialPort(name, false);
  if (!port->opened) {
    text = "cannot be opened (in use, gone, or no serial port)";
    return false;
  }
  // Only questions: the start command, which moves the seat, is never sent here.
  port->SetTimeouts(kReplyTimeoutMs);
  port->PurgeReceived();
  const std::string identification = Answer(*port, "d;");
  if (identification == kReplyTimeOut) {
    text = "no answer to \"d;\"";
    return false;
  }
  if (identification.find("KELMA") == std::string::npos) {
    text = "answered \"" + identification + "\": no KELMA controller";
    return false;
  }
  const std::string version = Answer(*port, "v;");
  const std::string serial = Answer(*port, "key;");
  text = identification + ": " + ModelName(identification) + ", firmware " +
         (version == kReplyTimeOut ? "(no answer)" : version) + ", serial number " +
         (serial == kReplyTimeOut ? "(no answer)" : serial);
  return true;
}

}  // namespace

int RunPorts(Arguments& args) {
  const bool probe = args.Flag("--probe");
  args.Done();
  const auto [readable, remembered] = ReadDefaultPort(GetPortFileFolder() + kDefaultPortFileName);
  std::vector<std::pair<std::string, bool>> order;
  if (readable && !remembered.empty()) {
    order.emplace_back(remembered, true);
  }
  for (const std::string& port : ListSerialPorts()) {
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
    std::string line = port;
    if (isRemembered) {
      line += " (remembered)";
    }
    if (probe) {
      std::string text;
      anyController = Probe(port, text) || anyController;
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

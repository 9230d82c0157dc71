// kelmactl ports: the serial ports in the order the library tries them.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "kelma.h"

namespace kelmactl {
namespace {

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

// The system's ports as the library lists them (opening none).
std::vector<std::string> ListedPorts() {
  std::vector<kelma_seat_info> ports(16);
  for (;;) {
    const int count = kelma_seat_list_ports(ports.data(), static_cast<int>(ports.size()));
    if (count < 0) {
      throw Failure("the library could not list the serial ports");
    }
    if (static_cast<std::size_t>(count) <= ports.size()) {
      std::vector<std::string> names;
      for (int i = 0; i < count; ++i) {
        names.emplace_back(ports[static_cast<std::size_t>(i)].port);
      }
      return names;
    }
    ports.resize(static_cast<std::size_t>(count));
  }
}

int RunPorts(Arguments& args) {
  const bool probe = args.Flag("--probe");
  args.Done();
  char name[256];
  const bool readable = kelma_get_remembered_port(name, sizeof(name)) == 1;
  const std::string remembered = readable ? name : "";
  std::vector<std::pair<std::string, bool>> order;
  if (readable) {
    order.emplace_back(remembered, true);
  }
  for (const std::string& port : ListedPorts()) {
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

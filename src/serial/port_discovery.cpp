#include "serial/port_discovery.h"

#include "platform/files.h"
#include "platform/port_list.h"
#include "platform/simulator_ports.h"
#include "platform/utf8.h"

#include <algorithm>

namespace KELMASDK {

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> ports = platform::ListSystemSerialPorts();
  // After the system's own: a simulator is found where no real controller answered first.
  for (std::string& simulator : platform::RegisteredSimulatorPorts(GetPortFileFolder())) {
    if (std::find(ports.begin(), ports.end(), simulator) == ports.end()) {
      ports.push_back(std::move(simulator));
    }
  }
  return ports;
}

std::pair<bool, std::string> ReadDefaultPort(const std::string& path) {
  const std::optional<std::string> content = platform::ReadSmallFile(path);
  if (!content) {
    return {false, std::string()};
  }
  // Every byte is one character (U+0000 to U+00FF): a line end in the file is part of the name.
  return {true, platform::BytesToUtf8(*content)};
}

void WriteDefaultPort(const std::string& path, const std::string& portName) {
  // A character that is not one byte cannot be stored; the file is left as it was.
  if (const std::optional<std::string> bytes = platform::Utf8ToBytes(portName)) {
    platform::WriteSmallFile(path, *bytes);
  }
}

std::string PortFileNameFor(const std::string& serialNumber) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "kelma_comport_";
  for (const char c : serialNumber) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain =
        (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || byte == '-' || byte == '_';
    if (plain) {
      name.push_back(static_cast<char>(byte));
    } else {
      name.push_back('~');
      name.push_back(kHex[byte >> 4]);
      name.push_back(kHex[byte & 0xF]);
    }
  }
  return name + ".txt";
}

std::string GetTempFolder() { return platform::TempFolder(); }

std::string GetPortFileFolder() { return GetTempFolder() + "Travenor" + platform::kPathSeparator; }

}  // namespace KELMASDK

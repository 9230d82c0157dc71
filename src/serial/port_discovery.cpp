#include "serial/port_discovery.h"

#include "platform/files.h"
#include "platform/port_list.h"
#include "platform/simulator_ports.h"

#include <algorithm>

namespace KELMASDK {

std::vector<std::wstring> ListSerialPorts() {
  std::vector<std::wstring> ports = platform::ListSystemSerialPorts();
  // After the system's own: a simulator is found where no real controller answered first.
  for (std::wstring& simulator : platform::RegisteredSimulatorPorts(GetPortFileFolder())) {
    if (std::find(ports.begin(), ports.end(), simulator) == ports.end()) {
      ports.push_back(std::move(simulator));
    }
  }
  return ports;
}

std::pair<bool, std::wstring> ReadDefaultPort(const std::wstring& path) {
  const std::optional<std::string> content = platform::ReadSmallFile(path);
  if (!content) {
    return {false, std::wstring()};
  }
  // Every byte is one character: a line end in the file is part of the name.
  std::wstring name;
  name.reserve(content->size());
  for (const char byte : *content) {
    name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  }
  return {true, name};
}

void WriteDefaultPort(const std::wstring& path, const std::wstring& portName) {
  std::string bytes;
  bytes.reserve(portName.size());
  for (const wchar_t c : portName) {
    // A character that is not one byte cannot be stored; the file is left as it was.
    if (static_cast<unsigned long>(c) > 0xFF) {
      return;
    }
    bytes.push_back(static_cast<char>(c));
  }
  platform::WriteSmallFile(path, bytes);
}

std::wstring PortFileNameFor(const std::string& serialNumber) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring name = L"kelma_comport_";
  for (const char c : serialNumber) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain =
        (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || byte == '-' || byte == '_';
    if (plain) {
      name.push_back(static_cast<wchar_t>(byte));
    } else {
      name.push_back(L'~');
      name.push_back(static_cast<wchar_t>(kHex[byte >> 4]));
      name.push_back(static_cast<wchar_t>(kHex[byte & 0xF]));
    }
  }
  return name + L".txt";
}

std::wstring GetTempFolder() { return platform::TempFolder(); }

std::wstring GetPortFileFolder() {
  return GetTempFolder() + L"Travenor" + platform::kPathSeparator;
}

}  // namespace KELMASDK

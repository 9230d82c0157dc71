// Finding the controller's serial port: the system's port list and the remembered port.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace KELMASDK {

// Where a discovery looks: the candidate ports, in order, and the folder of the
// remembered-port file (ending in the path separator).
struct DiscoverySource {
  std::function<std::vector<std::wstring>()> listPorts;
  std::wstring portFileFolder;
};

// The system's serial ports, as names from which the port's path is formed.
std::vector<std::wstring> ListSerialPorts();
// (file could be opened, port name read from it).
std::pair<bool, std::wstring> ReadDefaultPort(const std::wstring& path);
void WriteDefaultPort(const std::wstring& path, const std::wstring& portName);
// The user's temporary folder, ending in the path separator.
std::wstring GetTempFolder();
// GetTempFolder() followed by the folder "Travenor".
std::wstring GetPortFileFolder();

}  // namespace KELMASDK

// Finding the controller's serial port: the system's port list and the remembered port.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/stop_signal.h"

namespace KELMASDK {

// The remembered-port file of a seat that looks for no serial number in particular.
inline constexpr const char* kDefaultPortFileName = "kelma_default_comport.txt";

// Where a discovery looks: the candidate ports, in order, and the folder of the
// remembered-port file (ending in the path separator). By default the first controller that
// answers on the remembered port or the list is taken.
struct DiscoverySource {
  std::function<std::vector<std::string>()> listPorts;
  std::string portFileFolder;
  // Only this port (nothing remembered, no list) when not empty.
  std::string portName = {};
  // Only the controller that answers the serial number query with this text, when not empty.
  std::string serialNumber = {};
  // The remembered-port file's name in the folder.
  std::string portFileName = kDefaultPortFileName;
  // When set, a set flag ends the probes' reads and the search; `stopSignal`, raised by whoever
  // sets the flag, wakes a probe's read waiting on the port at once.
  const std::atomic<bool>* stop = nullptr;
  const platform::StopSignal* stopSignal = nullptr;
};

// The remembered-port file's name of a seat that looks for the given serial number: one file
// per number. Characters other than ASCII capitals, digits, '-' and '_' are written as "~" and
// two hex digits, so that the name is a plain file name on every system, whatever its case rules.
std::string PortFileNameFor(const std::string& serialNumber);

// The system's serial ports, as names from which the port's path is formed, then the
// controller simulators of this user that registered their terminals in the remembered-port
// file's folder.
std::vector<std::string> ListSerialPorts();
// (file could be opened, port name read from it).
std::pair<bool, std::string> ReadDefaultPort(const std::string& path);
void WriteDefaultPort(const std::string& path, const std::string& portName);
// The user's temporary folder, ending in the path separator.
std::string GetTempFolder();
// GetTempFolder() followed by the folder "Travenor".
std::string GetPortFileFolder();

}  // namespace KELMASDK

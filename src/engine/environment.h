// What the library asks of the system when it looks for a platform. The defaults ask the
// system; tests put in their own port list, folder and interface list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/net_types.h"

namespace KELMASDK {

struct Environment {
  // Serial ports to probe, in order (names as the system lists them, e.g. COM3 or ttyUSB0).
  std::function<std::vector<std::wstring>()> listSerialPorts;
  // Folder of the remembered-port file, ending in the path separator.
  std::function<std::wstring()> portFileFolder;
  // IPv4 interfaces whose broadcast addresses the LAN discovery pings.
  std::function<std::vector<platform::Ipv4Interface>()> listInterfaces;
};

// The system's own port list, temporary folder and interface list.
Environment SystemEnvironment();

}  // namespace KELMASDK

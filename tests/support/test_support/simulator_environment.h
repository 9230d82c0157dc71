// The environment of an object that may meet only the test's own simulators: its serial
// candidates are the given ports, its remembered-port file lives in the test's private folder,
// and its LAN discovery pings the given interfaces (none by default).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/environment.h"
#include "test_support/private_folder.h"

namespace KELMASDK::test_support {

inline Environment SimulatorEnvironment(std::vector<std::string> ports, const PrivateFolder& folder,
                                        std::vector<platform::Ipv4Interface> interfaces = {}) {
  Environment environment;
  environment.listSerialPorts = [ports = std::move(ports)] { return ports; };
  environment.portFileFolder = [path = folder.folder()] { return path; };
  environment.listInterfaces = [interfaces = std::move(interfaces)] { return interfaces; };
  return environment;
}

}  // namespace KELMASDK::test_support

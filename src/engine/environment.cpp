#include "engine/environment.h"

#include "platform/udp.h"
#include "serial/port_discovery.h"

namespace KELMASDK {

Environment SystemEnvironment() {
  Environment env;
  env.listSerialPorts = ListSerialPorts;
  env.portFileFolder = GetPortFileFolder;
  env.listInterfaces = platform::ListIpv4Interfaces;
  return env;
}

}  // namespace KELMASDK

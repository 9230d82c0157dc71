#include "engine/environment.h"

#include <cstdlib>

#include "platform/config_folder.h"
#include "platform/program_name.h"
#include "platform/udp.h"
#include "serial/port_discovery.h"

namespace KELMASDK {

Environment SystemEnvironment() {
  Environment env;
  env.listSerialPorts = ListSerialPorts;
  env.portFileFolder = GetPortFileFolder;
  env.listInterfaces = platform::ListIpv4Interfaces;
  env.recordingPath = [] {
    const char* path = std::getenv("KELMA_RECORD");
    return std::string(path != nullptr ? path : "");
  };
  env.profilePath = [] {
    const char* path = std::getenv("KELMA_PROFILE");
    return std::string(path != nullptr ? path : "");
  };
  env.hostProgramName = platform::HostProgramName;
  env.lastingProfileFolder = platform::LastingProfileFolder;
  return env;
}

}  // namespace KELMASDK

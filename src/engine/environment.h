// What the library asks of the system when it looks for a platform, and which seat an object
// drives. The defaults ask the system and take the first controller that answers; tests put in
// their own port list, folder and interface list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net_types.h"
#include "protocol/bridge.h"
#include "serial/port_discovery.h"

namespace KELMASDK {

struct Environment {
  // Serial ports to probe, in order (names as the system lists them, e.g. COM3 or ttyUSB0).
  std::function<std::vector<std::string>()> listSerialPorts;
  // Folder of the remembered-port file, ending in the path separator.
  std::function<std::string()> portFileFolder;
  // IPv4 interfaces whose broadcast addresses the LAN discovery pings.
  std::function<std::vector<platform::Ipv4Interface>()> listInterfaces;
  // The file that Open starts recording to (KELMA_RECORD); empty for none.
  std::function<std::string()> recordingPath;
  // The profile that Open takes (KELMA_PROFILE, UTF-8); empty for the profiles folder's choice.
  std::function<std::string()> profilePath;
  // The host program's file name without folder or ".exe", which names its profile; empty for
  // none.
  std::function<std::string()> hostProgramName;
  // The user's lasting profiles folder (UTF-8, no trailing separator), searched before the
  // profiles folder beside the remembered-port file; unset or empty for none.
  std::function<std::string()> lastingProfileFolder;

  // The seat's identity. A port name: only that port is opened (no remembered port, no list).
  // A serial number: only the controller that answers the serial number query with it is
  // taken. Both empty: the first controller that answers, as a single seat has always done.
  std::string portName;
  std::string serialNumber;
  // The remembered-port file's name in portFileFolder: the key under which the port that
  // answered is remembered for the next discovery.
  std::string portFileName = kDefaultPortFileName;
  // Whether the start-up may fall back to a LAN unit when no serial controller came up.
  bool lanLink = true;
  // Makes the serial link in place of a DeviceBridge on the system's ports, when set.
  std::function<std::shared_ptr<Bridge>()> makeBridge;
  // The pause between two searches for a controller whose link was lost (reconnection).
  int64_t reconnectIntervalNs = 2'000'000'000;
};

// The system's own port list, temporary folder and interface list.
Environment SystemEnvironment();

}  // namespace KELMASDK

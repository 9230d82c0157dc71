// The serial link and the protocol above it against the controller simulator on a real
// pseudo-terminal: a private folder for the remembered-port file and the connection set-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "protocol/device_connection.h"
#include "serial/device_bridge.h"
#include "test_support/private_folder.h"

namespace KELMASDK::testing {

using test_support::PrivateFolder;

// One simulated controller, the link that found it, and the connection started on that link.
struct SimulatedPlatform {
  explicit SimulatedPlatform(const sim::ControllerOptions& options) : controller(options) {
    const std::string port = controller.PortName();
    link = std::make_shared<DeviceBridge>(
        DiscoverySource{[port] { return std::vector<std::string>{port}; }, folder.folder()});
    Debug::ClearBackLog();
    controller.ClearCommands();
  }

  DeviceConnection& Connect() {
    connection = std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(link));
    return *connection;
  }

  PrivateFolder folder{"kelma-protocol"};
  sim::ControllerSim controller;
  std::shared_ptr<DeviceBridge> link;
  std::unique_ptr<DeviceConnection> connection;
};

}  // namespace KELMASDK::testing

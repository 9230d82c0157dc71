// The protocol against the controller simulator on a real pseudo-terminal, through the real
// serial link: a private folder for the remembered-port file and the connection set-up.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "protocol/device_connection.h"
#include "serial/device_bridge.h"

namespace KELMASDK::testing {

// A fresh folder of this user (mkdtemp gives mode 0700), removed with its contents.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelma-protocol-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
      std::filesystem::remove_all(path_, ignored);
    }
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  // With the trailing separator, as the link wants folders.
  std::wstring folder() const {
    const std::string withSlash = path_ + "/";
    return std::wstring(withSlash.begin(), withSlash.end());
  }

 private:
  std::string path_;
};

// One simulated controller, the link that found it, and the connection started on that link.
struct SimulatedPlatform {
  explicit SimulatedPlatform(const sim::ControllerOptions& options) : controller(options) {
    const std::wstring port = controller.PortName();
    link = std::make_shared<DeviceBridge>(
        DiscoverySource{[port] { return std::vector<std::wstring>{port}; }, folder.folder()});
    Debug::ClearBackLog();
    controller.ClearCommands();
  }

  DeviceConnection& Connect() {
    connection = std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(link));
    return *connection;
  }

  PrivateFolder folder;
  sim::ControllerSim controller;
  std::shared_ptr<DeviceBridge> link;
  std::unique_ptr<DeviceConnection> connection;
};

}  // namespace KELMASDK::testing

#include "simulated_controller.h"

#include "protocol/controller_models.h"
#include "protocol/wire_format.h"

namespace kelmactl {

std::string SimulatedController::Receive() {
  if (replies_.empty()) {
    return KELMASDK::kReplyTimeOut;
  }
  std::string line = std::move(replies_.front());
  replies_.pop_front();
  return line;
}

void SimulatedController::Send(const std::string& command) {
  using namespace KELMASDK;
  if (command == kCommandUsb) {
    replies_.push_back(kReplyFind);
    return;
  }
  ++commands_;
  if (command == kCommandVersion) {
    replies_.push_back("KELMA-FW-SIMULATED");
  } else if (command == kCommandStart) {
    replies_.push_back(std::string(kReplyRtoStart));
    replies_.push_back(std::string(kReplyReady));
  } else if (command == kCommandSerialNumber) {
    replies_.push_back("KELMA-SN-SIMULATED");
  } else if (!command.empty() && (command[0] == 'a' || command[0] == 'p')) {
    positions_ += command[0] == 'p' ? 1 : 0;
    replies_.push_back(std::string(kStatusPrefix) + "15" + std::string(kExt4Marker) + "0000");
  }
}

std::string SimulatedController::GetDeviceName() {
  return std::string(KELMASDK::kControllerModels[0].identification);
}

}  // namespace kelmactl

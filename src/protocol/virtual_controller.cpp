#include "protocol/virtual_controller.h"

#include "protocol/controller_models.h"

namespace KELMASDK {

VirtualController::VirtualController(int32_t deviceModel) {
  for (const ControllerModel& model : kControllerModels) {
    if (model.deviceModel >= 0 && model.deviceModel == deviceModel) {
      identification_ = std::string(model.identification);
    }
  }
}

std::string VirtualController::Receive() {
  if (replies_.empty()) {
    return kReplyTimeOut;
  }
  std::string line = std::move(replies_.front());
  replies_.pop_front();
  return line;
}

void VirtualController::Send(const std::string& command) {
  if (auto own = OwnReply(command, !identification_.empty())) {
    replies_.push_back(std::move(*own));
    return;
  }
  if (identification_.empty()) {
    return;
  }
  if (command == kCommandVersion) {
    replies_.emplace_back("KELMA-FW-SIMULATED");
  } else if (command == kCommandStart) {
    replies_.emplace_back(kReplyRtoStart);
    replies_.emplace_back(kReplyReady);
  } else if (command == kCommandSerialNumber) {
    replies_.emplace_back("KELMA-SN-SIMULATED");
  } else if (!command.empty() && (command[0] == 'a' || command[0] == 'p')) {
    if (command[0] == 'p') {
      positions_.fetch_add(1);
    }
    replies_.push_back(std::string(kStatusPrefix) + "15" + std::string(kExt4Marker) + "0000");
  }
}

std::string VirtualController::GetDeviceName() { return identification_; }

}  // namespace KELMASDK

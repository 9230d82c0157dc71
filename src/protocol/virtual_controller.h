// A controller inside the library, for developing and trying things without a seat: it stands
// in for the serial link, answers the start-up and every motion command at once, and moves
// nothing. Also the link of a seat that may not use the serial ports at all (no controller:
// the start-up finds none at once, as on a system without serial ports).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "protocol/bridge.h"

namespace KELMASDK {

class VirtualController final : public Bridge {
 public:
  // A controller of the serial model number (ModelFourAxis, ModelHA, ModelSixAxis); any other
  // number makes a link on which no controller is found.
  explicit VirtualController(int32_t deviceModel);

  std::string Receive() override;
  void Send(const std::string& command) override;
  std::string GetDeviceName() override;

  // The position commands it has been sent.
  uint64_t PositionCommands() const noexcept { return positions_.load(); }

 private:
  std::string identification_;
  // Written and read by the update thread alone.
  std::deque<std::string> replies_;
  std::atomic<uint64_t> positions_{0};
};

}  // namespace KELMASDK

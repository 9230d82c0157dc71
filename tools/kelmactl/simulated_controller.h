// A platform controller inside kelmactl, for `replay --simulate`: it stands in for the serial
// link, answers the start-up and every motion command at once, and counts what it got.
#pragma once

#include <atomic>
#include <deque>
#include <string>

#include "protocol/bridge.h"

namespace kelmactl {

class SimulatedController final : public KELMASDK::Bridge {
 public:
  std::string Receive() override;
  void Send(const std::string& command) override;
  std::string GetDeviceName() override;

  std::size_t Commands() const { return commands_.load(); }
  std::size_t PositionCommands() const { return positions_.load(); }

 private:
  std::deque<std::string> replies_;
  std::atomic<std::size_t> commands_{0};
  std::atomic<std::size_t> positions_{0};
};

}  // namespace kelmactl

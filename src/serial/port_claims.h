// The serial ports that the seats of this process hold: a port held by one seat is neither
// probed nor opened by another, nor by the seat list.
#pragma once

#include <string>

namespace KELMASDK {

// Holds one port name for the life of the object; `held()` is false when another holder had it.
class PortClaim {
 public:
  PortClaim() = default;
  explicit PortClaim(const std::string& portName);
  ~PortClaim();
  PortClaim(PortClaim&& other) noexcept;
  PortClaim& operator=(PortClaim&& other) noexcept;
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  bool held() const noexcept { return held_; }
  void Release() noexcept;

 private:
  std::string name_;
  bool held_ = false;
};

// True while some PortClaim of this process holds the name.
bool PortClaimed(const std::string& portName);

}  // namespace KELMASDK

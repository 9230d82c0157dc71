// The serial ports that the seats of this process hold: a port held by one seat is neither
// probed nor opened by another, nor by the seat list. A port that is only being probed is
// held for the probe alone: a seat that looks for its controller waits for that probe to end
// and then tries the port itself.
#pragma once

#include <atomic>
#include <string>

namespace KELMASDK {

// Holds one port name for the life of the object; `held()` is false when another holder had it.
class PortClaim {
 public:
  PortClaim() = default;
  // Takes the port for a probe at once, or not at all.
  explicit PortClaim(const std::string& portName);
  ~PortClaim();
  PortClaim(PortClaim&& other) noexcept;
  PortClaim& operator=(PortClaim&& other) noexcept;
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  // Takes the port for a probe; while another holder only probes it, waits until that probe
  // has ended (or `stop`, when given, is set). Not held when a seat drives the port, or stopped.
  static PortClaim AfterProbes(const std::string& portName, const std::atomic<bool>* stop);

  // The holder now drives the port: nobody waits for it any longer.
  void Keep() noexcept;

  bool held() const noexcept { return held_; }
  void Release() noexcept;

 private:
  std::string name_;
  bool held_ = false;
};

// True while some PortClaim of this process holds the name.
bool PortClaimed(const std::string& portName);

}  // namespace KELMASDK

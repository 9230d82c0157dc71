// Asking one serial port who is there, with the identification and serial number queries only:
// nothing that starts or moves a platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace KELMASDK {

struct PortAnswer {
  std::string identification;
  // "" when the controller did not answer the serial number query in time.
  std::string serialNumber;
};

// Sends "d;" and, when the reply names a KELMA, "key;"; every read ends by the deadline on the
// monotonic clock. Nothing when the port is held by a seat of this process, cannot be opened,
// or no KELMA answered. The port is closed on return.
std::optional<PortAnswer> ProbePort(const std::string& portName, int64_t deadlineNs);

}  // namespace KELMASDK

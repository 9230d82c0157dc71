#include "serial/port_probe.h"

#include <algorithm>

#include "platform/clock.h"
#include "protocol/bridge.h"
#include "protocol/wire_format.h"
#include "serial/port_claims.h"
#include "serial/serial_port.h"

namespace KELMASDK {
namespace {

// What is left of the time until the deadline, at most `longest`; 0 when it has passed.
uint32_t TimeoutUntil(int64_t deadlineNs, uint32_t longest) {
  const int64_t leftNs = deadlineNs - platform::MonotonicNowNs();
  if (leftNs <= 0) {
    return 0;
  }
  return static_cast<uint32_t>(std::min<int64_t>(longest, (leftNs + 999'999) / 1'000'000));
}

}  // namespace

std::optional<PortAnswer> ProbePort(const std::string& portName, int64_t deadlineNs) {
  // Held for the probe, so that no seat of this process opens the port meanwhile.
  const PortClaim claim(portName);
  if (!claim.held()) {
    return std::nullopt;
  }
  uint32_t timeout = TimeoutUntil(deadlineNs, kReplyTimeoutMs);
  if (timeout == 0) {
    return std::nullopt;
  }
  const std::unique_ptr<SerialPort> port = OpenSerialPort(portName, false);
  if (!port->opened) {
    return std::nullopt;
  }
  port->SetTimeouts(timeout);
  port->PurgeReceived();
  port->Write("d;");
  PortAnswer answer;
  answer.identification = port->ReadLine();
  if (answer.identification == kReplyTimeOut ||
      answer.identification.find("KELMA") == std::string::npos) {
    return std::nullopt;
  }
  timeout = TimeoutUntil(deadlineNs, ReplyTimeoutMsFor(kCommandSerialNumber));
  if (timeout != 0) {
    port->SetTimeouts(timeout);
    port->Write(std::string(kCommandSerialNumber));
    if (std::string serial = port->ReadLine(); serial != kReplyTimeOut) {
      answer.serialNumber = std::move(serial);
    }
  }
  return answer;
}

}  // namespace KELMASDK

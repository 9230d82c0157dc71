// The serial link to the platform controller.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "protocol/bridge.h"
#include "serial/port_claims.h"
#include "serial/port_discovery.h"
#include "serial/serial_port.h"

namespace KELMASDK {

class DeviceBridge final : public Bridge {
 public:
  // Runs the discovery on the system's ports and remembered-port file.
  DeviceBridge();
  // Runs the discovery on the given ports and remembered-port folder.
  explicit DeviceBridge(const DiscoverySource& source);
  ~DeviceBridge() override;
  DeviceBridge(const DeviceBridge&) = delete;
  DeviceBridge& operator=(const DeviceBridge&) = delete;

  std::string Receive() override;
  void Send(const std::string& command) override;
  std::string GetDeviceName() override;
  // The port the controller answered on (COM3, ttyUSB0, pts/5); empty when none did.
  const std::string& PortName() const noexcept { return connectedPort; }

  // From now on a set `stop` ends the port's reads as a time-out does, and a raised `signal`
  // wakes them (SerialPort::EndReadsOn).
  void EndReadsOn(const std::atomic<bool>& stop,
                  const platform::StopSignal* signal = nullptr) noexcept;
  void EndReadsAt(int64_t deadlineNs) noexcept override;

 private:
  bool Connect(const std::string& portName, bool remember);
  // The serial number query's reply is the one looked for.
  bool AnswersWithSerialNumber();
  bool Stopped() const noexcept;

  bool found = true;
  std::string pendingReply;
  std::string portFileName;
  std::string serialNumber;
  // The port kept; released after the port is closed.
  PortClaim claim;
  std::string deviceName;
  std::string connectedPort;
  std::string portFileFolder;
  // Set by EndReadsOn; also for a port opened later.
  const std::atomic<bool>* stopReads = nullptr;
  const platform::StopSignal* stopSignal = nullptr;
  // Declared last: closed before the claim is released.
  std::unique_ptr<SerialPort> port;
};

}  // namespace KELMASDK

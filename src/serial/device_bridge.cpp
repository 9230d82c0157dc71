#include "serial/device_bridge.h"

#include <optional>
#include <utility>

namespace KELMASDK {

DeviceBridge::DeviceBridge() : DeviceBridge(DiscoverySource{}) {}

DeviceBridge::DeviceBridge(const DiscoverySource& source)
    : portFileName(source.portFileName),
      serialNumber(source.serialNumber),
      portFileFolder(source.portFileFolder.empty() ? GetPortFileFolder() : source.portFileFolder),
      stopReads(source.stop),
      stopSignal(source.stopSignal) {
  if (!source.portName.empty()) {
    Connect(source.portName, false);
    return;
  }
  const auto [readable, remembered] = ReadDefaultPort(portFileFolder + portFileName);
  if (readable && Connect(remembered, false)) {
    return;
  }
  const std::vector<std::string> candidates =
      source.listPorts ? source.listPorts() : ListSerialPorts();
  for (const std::string& candidate : candidates) {
    if (Stopped()) {
      return;
    }
    if (Connect(candidate, true)) {
      return;
    }
  }
  if (candidates.empty()) {
    found = false;
  }
}

DeviceBridge::~DeviceBridge() = default;

bool DeviceBridge::Stopped() const noexcept { return stopReads != nullptr && stopReads->load(); }

bool DeviceBridge::Connect(const std::string& portName, bool remember) {
  // A port that another seat of this process drives is not touched; one that another seat or
  // the seat list only probes is tried once that probe has ended.
  PortClaim held = PortClaim::AfterProbes(portName, stopReads);
  if (!held.held() || Stopped()) {
    return false;
  }
  port = OpenSerialPort(portName, remember);
  if (stopReads != nullptr) {
    port->EndReadsOn(*stopReads, stopSignal);
  }
  if (port->opened) {
    port->SetTimeouts(kReplyTimeoutMs);
    port->PurgeReceived();
    port->Write("d;");
    std::string line = port->ReadLine();
    if (line != kReplyTimeOut && line.find("KELMA") != std::string::npos &&
        AnswersWithSerialNumber()) {
      deviceName = std::move(line);
      held.Keep();
      claim = std::move(held);
      connectedPort = portName;
      if (remember) {
        WriteDefaultPort(portFileFolder + portFileName, portName);
      }
      return true;
    }
  }
  port.reset();
  return false;
}

bool DeviceBridge::AnswersWithSerialNumber() {
  if (serialNumber.empty()) {
    return true;
  }
  port->SetTimeouts(ReplyTimeoutMsFor(kCommandSerialNumber));
  port->Write(std::string(kCommandSerialNumber));
  const bool matches = port->ReadLine() == serialNumber;
  port->SetTimeouts(kReplyTimeoutMs);
  return matches;
}

std::string DeviceBridge::Receive() {
  if (!pendingReply.empty()) {
    return pendingReply;
  }
  if (!port) {
    // Nothing to read from; the protocol never asks in this state.
    return kReplyTimeOut;
  }
  return port->ReadLine();
}

void DeviceBridge::Send(const std::string& command) {
  if (std::optional<std::string> own = OwnReply(command, found)) {
    pendingReply = std::move(*own);
    return;
  }
  if (!port) {
    return;
  }
  port->SetTimeouts(ReplyTimeoutMsFor(command));
  pendingReply.clear();
  port->Write(command);
}

std::string DeviceBridge::GetDeviceName() { return deviceName; }

void DeviceBridge::EndReadsAt(int64_t deadlineNs) noexcept {
  if (port) {
    port->EndReadsAt(deadlineNs);
  }
}

void DeviceBridge::EndReadsOn(const std::atomic<bool>& stop,
                              const platform::StopSignal* signal) noexcept {
  stopReads = &stop;
  stopSignal = signal;
  if (port) {
    port->EndReadsOn(stop, signal);
  }
}

}  // namespace KELMASDK

// The connection start-up: link check, model, version, start step, serial number.
#include "protocol/device_connection.h"

#include <string>
#include <utility>

#include "kelma.h"
#include "protocol/wire_format.h"

namespace KELMASDK {
namespace {

void Send(Bridge& bridge, std::string_view command) { bridge.Send(std::string(command)); }

const char* const kNoResponseReboot = "No response from the KELMA. Please reboot the KELMA.";
const char* const kFailedToReturn = "The KELMA failed to return to its origin.";
const char* const kRestartAfterError = "Restart the KELMA due to the startup error.";

}  // namespace

DeviceConnection::DeviceConnection(std::weak_ptr<Bridge> bridge) : link(std::move(bridge)) {
  // Held for the whole start-up, so the link cannot go away between its steps.
  const std::shared_ptr<Bridge> strong = link.lock();
  if (!strong) {
    return;
  }

  Send(*strong, kCommandUsb);
  if (strong->Receive() == kReplyNotFind) {
    state = NoDevice;
    Debug::Log("Failed to connect to KELMA.");
    return;
  }

  model = ModelFourAxis;
  const ControllerModel* identified = ModelOfIdentification(strong->GetDeviceName());
  if (identified == nullptr) {
    state = UnknownDevice;
    Debug::Log("No response from KELMA. All machine is stopped.");
    return;
  }
  model = identified->deviceModel;
  Debug::Log("Successfully connected to the KELMA.");

  Send(*strong, kCommandVersion);
  if (std::string version = strong->Receive(); version != kReplyTimeOut) {
    Debug::Log(std::move(version));
  }

  // As often as the controller keeps reporting start-up errors.
  do {
    StartOperation();
  } while (state == Restart);
  if (state == OriginFailed || state == OriginTimeout) {
    return;
  }

  Send(*strong, kCommandSerialNumber);
  std::string serial = strong->Receive();
  if (serial == kReplyTimeOut) {
    Debug::Log(kNoResponseReboot);
    state = SerialTimeout;
    return;
  }
  serialNumber = std::move(serial);
  state = Running;
  statusEXT4 = 0;
}

void DeviceConnection::StartOperation() {
  state = Initial;
  const std::shared_ptr<Bridge> strong = link.lock();
  if (!strong) {
    return;
  }
  Debug::Log("Start operation of the KELMA.");

  // Every read of this step waits as long as the link allows for "c;".
  Send(*strong, kCommandStart);
  const std::string first = strong->Receive();
  if (first == kReplyRtoStart) {
    Debug::Log("KELMA's return to origin has begun.");
    const std::string second = strong->Receive();
    if (second == kReplyReady) {
      Debug::Log("The KELMA is now ready to go.");
    } else if (second == kReplyErrorReset) {
      Debug::Log(kRestartAfterError);
      Debug::Log(strong->Receive());
      state = Restart;
    } else if (second == kReplyEcanError) {
      Debug::Log(kRestartAfterError);
      state = Restart;
    } else {
      // A time-out here means the platform did not get to its origin, not a silent controller.
      Debug::Log(kFailedToReturn);
      state = OriginFailed;
    }
  } else if (first == kReplyEcanError) {
    Debug::Log(kRestartAfterError);
    state = Restart;
  } else if (first == kReplyTimeOut) {
    Debug::Log(kNoResponseReboot);
    state = OriginTimeout;
  } else {
    // "KELMA-LOCKED" and every unexpected reply.
    Debug::Log(kFailedToReturn);
    state = OriginFailed;
  }
}

}  // namespace KELMASDK

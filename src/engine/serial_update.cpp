// One serial update cycle: the mixed motion as the controller's commands, lost communication,
// raw commands and the host's callback.
#include <exception>
#include <string>

#include "engine/client_context.h"
#include "engine/host_watchdog.h"
#include "engine/raw_commands.h"
#include "engine/serial_link.h"
#include "log/log.h"
#include "motion/motion_pipeline.h"

namespace KELMASDK {
namespace {

// Origin mode sends the model's origin pose whatever the packet holds. Cycle::sent tells what
// went out.
void SendMotion(ClientContext& context, DeviceConnection& connection, Cycle& cycle,
                bool originMode) {
  const ControllerModel& row = ModelOfDevice(connection.model);
  SentMotion& sent = cycle.sent;
  sent.speed = originMode ? kOriginSpeed : cycle.packet.speedAxis123;
  sent.accel = originMode ? kOriginAccel : cycle.packet.accelAxis123;
  sent.hasSpeed = true;
  // The command goes out only when its text changed; a short text, so the copy allocates
  // nothing.
  const std::string speedBefore = connection.lastSpeedCommand;
  connection.SendSpeedAccel(sent.speed, sent.accel);
  sent.speedWritten = connection.lastSpeedCommand != speedBefore;
  sent.positionWritten = row.positionCommand != nullptr;
  sent.targetCount = sent.positionWritten ? row.actuators : 0;
  if (originMode) {
    // A park shows once its origin command is on its way, before its status is read.
    const bool written = connection.WritePosition(row.originPose);
    OriginWritten(context);
    if (written) {
      connection.ReadStatus();
    }
    return;
  }
  connection.SendPosition(sent.targets);
}

// Calls send for each raw command; true when one was skipped.
bool SendRawCommands(DeviceConnection& connection, const _kelma_data_packet& packet) {
  const int skipped = ForEachRawCommand(packet, [&connection](std::string_view command) {
    if (const std::shared_ptr<Bridge> link = connection.link.lock()) {
      link->Send(std::string(command));
    }
  });
  return skipped > 0;
}

}  // namespace

void SerialLink::Send(ClientContext& context, Cycle& cycle) {
  DeviceConnection& device = *ownedConnection;
  device.replyDeadlineNs = cycle.replyDeadlineNs;
  // A park sends what origin mode sends. A software stop's ramp sends its targets and speeds
  // even in origin mode; its hold sends no motion and holds the seat at the origin.
  bool originMode = cycle.mixed.toOrigin;
  const SafetyAction safety = cycle.safety;
  if (safety == SafetyAction::Ramp) {
    originMode = false;
  }
  cycle.sent.targets = originMode || safety == SafetyAction::Hold
                           ? ModelOfDevice(device.model).originPose
                           : cycle.mixed.targets;

  try {
    if (safety == SafetyAction::Hold) {
      // A software stop holds the seat: no motion command.
    } else if (!cycle.mixed.finite && !originMode && safety != SafetyAction::Ramp) {
      // A NaN passes the limits, and the wire encoding would turn it into a target of 0,
      // outside the seat's safe range; such a cycle sends no motion command.
      Debug::LogWarning(kOverflowMessage);
    } else {
      SendMotion(context, device, cycle, originMode);
      if (device.state.load() == ShutDown) {
        Debug::LogWarning("Communication with KELMA has been lost.");
        if (device.linkLost && context.reconnect.load()) {
          // The update thread looks for the controller again instead of stopping.
          cycle.linkLost = true;
        } else {
          context.exchange->stopRequested.store(true);
        }
      }
    }
  } catch (const std::exception&) {
    // Out of memory while building a command: the cycle moves nothing, as for a bad value.
    Debug::LogWarning(kOverflowMessage);
  }

  if (safety == SafetyAction::Send && SendRawCommands(device, cycle.packet) &&
      !rawCommandOverrunLogged_) {
    // Reported once: a host that gets this wrong gets it wrong on every packet.
    rawCommandOverrunLogged_ = true;
    Debug::LogWarning(
        "A raw command of the packet lies outside its command data and was not sent.");
  }

  if (context.updateCallback != nullptr) {
    try {
      context.updateCallback();
    } catch (...) {
      // An exception from the host's callback (Close from inside it throws) must not end the
      // update thread, let alone the process.
    }
  }
}

}  // namespace KELMASDK

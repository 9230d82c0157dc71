// One serial update cycle: the motion pipeline for the controller's model, commands, lost
// communication, raw commands and the host's callback.
#include <exception>
#include <string>

#include "engine/host_watchdog.h"
#include "engine/raw_commands.h"
#include "engine/safety_stage.h"
#include "engine/update_thread.h"
#include "log/log.h"
#include "motion/motion_pipeline.h"

namespace KELMASDK {
namespace {

// Origin mode sends the model's origin pose whatever the packet holds. `sent` tells what went
// out.
void SendMotion(ClientContext& context, DeviceConnection& connection, const _kelma_data_packet& p,
                bool originMode, SentMotion& sent) {
  const ControllerModel& row = ModelOfDevice(connection.model);
  sent.speed = originMode ? kOriginSpeed : p.speedAxis123;
  sent.accel = originMode ? kOriginAccel : p.accelAxis123;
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

void SendRawCommands(ClientContext& context, DeviceConnection& connection,
                     const _kelma_data_packet& packet) {
  const int skipped = ForEachRawCommand(packet, [&connection](std::string_view command) {
    if (const std::shared_ptr<Bridge> link = connection.link.lock()) {
      link->Send(std::string(command));
    }
  });
  if (skipped > 0 && !context.rawCommandOverrunLogged) {
    // Reported once: a host that gets this wrong gets it wrong on every packet.
    context.rawCommandOverrunLogged = true;
    Debug::LogWarning(
        "A raw command of the packet lies outside its command data and was not sent.");
  }
}

}  // namespace

void Update(ClientContext& context, _kelma_data_packet& packet, SentMotion& sent) {
  DeviceConnection& connection = *context.ownedConnection;
  connection.replyDeadlineNs = context.watchdog.replyDeadlineNs;
  const bool finite =
      PrepareMotion(packet, &ModelOfDevice(connection.model), context.axisProcessing.load(),
                    MotionRoute::SerialCommands, context.profiles.targetMap);
  // A park sends what origin mode sends.
  bool originMode = DrivenToOrigin(context);
  const ControllerModel& model = ModelOfDevice(connection.model);
  const SafetyAction safety =
      ShapeTargets(context, packet, model.positionCommand != nullptr ? model.actuators : 0,
                   model.originPose, finite, originMode);
  if (safety == SafetyAction::Ramp) {
    // The software stop's ramp: the packet's targets are on the way to the origin.
    originMode = false;
  }
  // A software stop holds the seat at its origin.
  sent.targets = originMode || safety == SafetyAction::Hold ? model.originPose : TargetsOf(packet);

  try {
    if (safety == SafetyAction::Hold) {
      // A software stop holds the seat: no motion command.
    } else if (!finite && !originMode && safety != SafetyAction::Ramp) {
      // A NaN passes the limits, and the wire encoding would turn it into a target of 0,
      // outside the seat's safe range; such a cycle sends no motion command.
      Debug::LogWarning(kOverflowMessage);
    } else {
      SendMotion(context, connection, packet, originMode, sent);
      if (connection.state.load() == ShutDown) {
        Debug::LogWarning("Communication with KELMA has been lost.");
        if (connection.linkLost && context.reconnect.load()) {
          // The update thread looks for the controller again instead of stopping.
          context.linkLostPending = true;
        } else {
          context.exchange->stopRequested.store(true);
        }
      }
    }
  } catch (const std::exception&) {
    // Out of memory while building a command: the cycle moves nothing, as for a bad value.
    Debug::LogWarning(kOverflowMessage);
  }

  if (safety == SafetyAction::Send) {
    SendRawCommands(context, connection, packet);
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

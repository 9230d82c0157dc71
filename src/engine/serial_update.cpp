// One serial update cycle: limits, mixing by model, commands, lost communication, raw commands
// and the host's callback.
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "engine/raw_commands.h"
#include "engine/update_thread.h"
#include "motion/axis_mixing.h"

namespace KELMASDK {
namespace {

// A NaN passes the limits, and the wire encoding would turn it into a target of 0, outside the
// seat's safe range. Such a cycle sends no motion command, as any failure while sending does.
void RequireFinite(std::initializer_list<float> values) {
  for (float value : values) {
    if (!std::isfinite(value)) {
      throw std::range_error("motion value is not a finite number");
    }
  }
}

void SendMotion(DeviceConnection& connection, const _kelma_data_packet& p, bool originMode) {
  const int32_t model = connection.model;
  if (originMode) {
    connection.SendSpeedAccel(0.4F, 0.1F);
    if (model == ModelSixAxis) {
      connection.SendPosition6(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F);
    } else if (model != ModelHA) {
      connection.SendPosition4(1.0F, 0.0F, 0.0F, 0.5F);
    }
    return;
  }
  RequireFinite({p.speedAxis123, p.accelAxis123});
  if (model == ModelSixAxis) {
    RequireFinite({p.axis1, p.axis2, p.axis3, p.axis4, p.axis5, p.axis6});
  } else if (model != ModelHA) {
    RequireFinite({p.axis1, p.axis2, p.axis3, p.axis4});
  }
  connection.SendSpeedAccel(p.speedAxis123, p.accelAxis123);
  if (model == ModelSixAxis) {
    connection.SendPosition6(p.axis1, p.axis2, p.axis3, p.axis4, p.axis5, p.axis6);
  } else if (model != ModelHA) {
    connection.SendPosition4(p.axis1, p.axis2, p.axis3, p.axis4);
  }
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

void Update(ClientContext& context, _kelma_data_packet& packet) {
  DeviceConnection& connection = *context.ownedConnection;
  ApplyPoseLimits(packet);
  if (connection.model == ModelSixAxis) {
    MixSixAxis(packet, context.axisProcessing.load());
  } else {
    MixFourAxis(packet, context.axisProcessing.load());
  }
  ApplyTargetLimits(packet);

  try {
    SendMotion(connection, packet, context.originMode.load());
    if (connection.state.load() == ShutDown) {
      Debug::LogWarning("Communication with KELMA has been lost.");
      context.exchange->stopRequested.store(true);
    }
  } catch (const std::exception&) {
    Debug::LogWarning("Overflow occurred in the data of the KELMA.");
  }

  SendRawCommands(context, connection, packet);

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

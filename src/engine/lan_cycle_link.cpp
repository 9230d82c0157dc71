// The LAN row of the link table: a unit found by the discovery when no serial controller came
// up. While its link is open the state reads Running; once the unit stops acknowledging, the
// queries read the serial start-up's connection again.
#include "engine/client_context.h"
#include "engine/cycle_link.h"
#include "engine/host_watchdog.h"
#include "engine/safety_stage.h"
#include "motion/motion_pipeline.h"
#include "recording/recording_format.h"

namespace KELMASDK {
namespace {

bool LanOpen(const ClientContext& context) { return context.lan.lanSocket.load() != 0; }

// A seat chosen by its controller's serial number or port drives that controller or nothing:
// whatever unit answers a broadcast is not what was chosen.
bool Chosen(const Environment& environment) {
  return !environment.serialNumber.empty() || !environment.portName.empty();
}

bool LanStart(ClientContext& context) {
  if (Chosen(context.environment)) {
    return false;
  }
  // Closed during the serial start-up: no LAN unit is looked for.
  if (!context.exchange->stopRequested.load()) {
    LANStart(context.lan, context.environment.listInterfaces, &context.exchange->stopRequested);
  }
  return LanOpen(context);
}

SafetyAction ShapeLanTargets(void* user, _kelma_data_packet& packet, const ControllerModel* unit,
                             bool finite, bool originMode) {
  static constexpr ActuatorTargets kNoOrigin{};
  return ShapeTargets(*static_cast<ClientContext*>(user), packet,
                      unit != nullptr ? unit->actuators : 0,
                      unit != nullptr ? unit->originPose : kNoOrigin, finite, originMode);
}

void LanCycle(ClientContext& context, _kelma_data_packet& packet, SentMotion& sent) {
  // A park reports what origin mode reports: isOrigin true.
  const bool messageSent =
      LANUpdate(context.lan, packet,
                {context.axisProcessing.load(), DrivenToOrigin(context), context.profiles.targetMap,
                 TargetShaper{ShapeLanTargets, &context}});
  if (LanOpen(context)) {
    OriginWritten(context);
  }
  // The unit is sent the targets as computed, origin mode or not; it drives to its origin itself.
  sent.targets = TargetsOf(packet);
  if (messageSent) {
    const ControllerModel* unit = ModelOfLanUnit(context.lan.lanModel);
    const bool shortMessage = unit != nullptr && unit->lanMessage == LanMessage::Short;
    sent.targetCount = unit != nullptr ? unit->actuators : 6;
    sent.positionWritten = sent.speedWritten = sent.hasSpeed = true;
    sent.speed = packet.speedAxis123;
    // The short message carries no acceleration.
    sent.accel = shortMessage ? 0.0F : packet.accelAxis123;
  }
}

void LanStop(ClientContext& context) { LANStop(context.lan); }

int LanState(const ClientContext& context, const DeviceConnection& connection) {
  return LanOpen(context) ? Running : connection.state.load();
}

bool LanRunning(const ClientContext& context, const DeviceConnection& connection) {
  return LanOpen(context) || !IsStartupFailure(connection.state.load());
}

}  // namespace

const CycleLink kLanLink{
    .start = LanStart,
    .cycle = LanCycle,
    .stop = LanStop,
    .active = LanOpen,
    .state = LanState,
    .running = LanRunning,
    .recordFlag = recording::kFlagLANMode,
};

}  // namespace KELMASDK

#include "engine/lan_cycle_link.h"

#include <cstdio>

#include "engine/client_context.h"
#include "engine/host_watchdog.h"
#include "motion/motion_pipeline.h"
#include "recording/recording_format.h"

namespace KELMASDK {
namespace {

void FormatEndpoint(char (&field)[32], const platform::Ipv4Endpoint& endpoint) noexcept {
  std::snprintf(field, sizeof field, "%u.%u.%u.%u:%u", (endpoint.address >> 24) & 0xFFU,
                (endpoint.address >> 16) & 0xFFU, (endpoint.address >> 8) & 0xFFU,
                endpoint.address & 0xFFU, static_cast<unsigned>(endpoint.port));
}

// A seat chosen by its controller's serial number or port drives that controller or nothing:
// whatever unit answers a broadcast is not what was chosen.
bool Chosen(const Environment& environment) {
  return !environment.serialNumber.empty() || !environment.portName.empty();
}

}  // namespace

bool LanCycleLink::Start(ClientContext& context) {
  if (Chosen(context.environment)) {
    return false;
  }
  // Closed during the serial start-up: no LAN unit is looked for.
  if (!context.exchange->stopRequested.load()) {
    LANStart(unit, context.environment.listInterfaces, &context.exchange->stopRequested);
  }
  return Active();
}

const ControllerModel* LanCycleLink::Model() const noexcept {
  return ModelOfLanUnit(unit.lanModel);
}

void LanCycleLink::Send(ClientContext& context, Cycle& cycle) {
  // The message carries the targets as the stages after the mixing left them.
  _kelma_data_packet& p = cycle.packet;
  const ActuatorTargets& targets = cycle.mixed.targets;
  p.axis1 = targets[0];
  p.axis2 = targets[1];
  p.axis3 = targets[2];
  p.axis4 = targets[3];
  p.axis5 = targets[4];
  p.axis6 = targets[5];
  // A park reports what origin mode reports: isOrigin true. A software stop's ramp is no
  // origin mode (its targets lead to the origin or back); its hold sends nothing. (A packet
  // with a value that is not a number still sends nothing.)
  const SafetyAction safety = cycle.safety;
  const bool messageSent = safety != SafetyAction::Hold &&
                           LANSend(unit, p, cycle.mixed.finite,
                                   {context.axisProcessing.load(),
                                    cycle.mixed.toOrigin && safety != SafetyAction::Ramp});
  if (Active()) {
    OriginWritten(context);
  }
  // The unit is sent the targets as computed, origin mode or not; it drives to its origin itself.
  SentMotion& sent = cycle.sent;
  sent.targets = targets;
  if (messageSent) {
    const ControllerModel* model = Model();
    const bool shortMessage = model != nullptr && model->lanMessage == LanMessage::Short;
    sent.targetCount = model != nullptr ? model->actuators : 6;
    sent.positionWritten = sent.speedWritten = sent.hasSpeed = true;
    sent.speed = p.speedAxis123;
    // The short message carries no acceleration.
    sent.accel = shortMessage ? 0.0F : p.accelAxis123;
  }
}

void LanCycleLink::Stop() { LANStop(unit); }

bool LanCycleLink::Active() const noexcept { return unit.lanSocket.load() != 0; }

std::optional<int> LanCycleLink::OwnState() const noexcept {
  return Active() ? std::optional<int>(Running) : std::nullopt;
}

void LanCycleLink::DescribeSeat(kelma_seat_info& info) const {
  info.lan = 1;
  info.model = unit.lanModel;
  FormatEndpoint(info.address, unit.lanPeerAddress);
}

uint16_t LanCycleLink::RecordFlag() const noexcept { return recording::kFlagLANMode; }

}  // namespace KELMASDK

#include "engine/lan_cycle_link.h"

#include "engine/client_context.h"
#include "engine/host_watchdog.h"
#include "recording/recording_format.h"

namespace KELMASDK {

bool LanCycleLink::Start(ClientContext& context) {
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
  // A park reports what origin mode reports: isOrigin true.
  LANSend(unit, p, cycle.mixed.finite, {context.axisProcessing.load(), DrivenToOrigin(context)});
  if (Active()) {
    OriginWritten(context);
  }
}

void LanCycleLink::Stop() { LANStop(unit); }

bool LanCycleLink::Active() const noexcept { return unit.lanSocket.load() != 0; }

std::optional<int> LanCycleLink::OwnState() const noexcept {
  return Active() ? std::optional<int>(Running) : std::nullopt;
}

uint16_t LanCycleLink::RecordFlag() const noexcept { return recording::kFlagLANMode; }

}  // namespace KELMASDK

// The one road from a host's packet to the values a cycle sends, for both cycles.
#pragma once

#include "kelma.h"
#include "motion/target_map.h"
#include "protocol/controller_models.h"
#include "protocol/wire_format.h"

namespace KELMASDK {

// Logged for a packet that moves nothing because a value it would send is not a finite number.
inline constexpr const char* kOverflowMessage = "Overflow occurred in the data of the KELMA.";

// Where the prepared values go: the serial controller's speed and position commands, or a LAN
// unit's message.
enum class MotionRoute { SerialCommands, LanMessage };

// Turns the update thread's packet copy into the values to send: pose limits, the model's
// mixing (its axis part only when axis processing is on), the profile's target map when one is
// given, target limits. A null model (no LAN
// unit) is limited but not mixed.
//
// An infinite input becomes NaN first, so that the limits cannot turn it into an end stop; NaN
// passes the limits and the mixing unchanged and so reaches exactly the values that depend on
// it. Returns false when a value the route sends is not a finite number: such a packet moves
// nothing.
bool PrepareMotion(_kelma_data_packet& packet, const ControllerModel* model, bool axisProcessing,
                   MotionRoute route, const TargetMap* targetMap = nullptr) noexcept;

// axis1 to axis6 of the packet.
ActuatorTargets TargetsOf(const _kelma_data_packet& packet) noexcept;

}  // namespace KELMASDK

// Limits and kinematic mixing of one packet copy, in single precision.
#pragma once

#include "kelma.h"

namespace KELMASDK {

// roll, pitch, yaw, heave, sway and surge to -1 to 1. NaN passes unchanged.
void ApplyPoseLimits(_kelma_data_packet& packet) noexcept;

// Four actuators: writes axis1 to axis4 from the pose and sets axis5 and axis6 to 0 when axis
// processing is on; otherwise changes nothing.
void MixFourAxis(_kelma_data_packet& packet, bool axisProcessing) noexcept;

// Six actuators: always replaces roll, pitch and yaw by the tilt inputs (sway and surge added
// through gravityMR); writes axis1 to axis6 when axis processing is on.
void MixSixAxis(_kelma_data_packet& packet, bool axisProcessing) noexcept;

// axis1 to axis6, speedAxis123, accelAxis123, speedAxis4 and accelAxis4 to 0.01 to 0.99.
void ApplyTargetLimits(_kelma_data_packet& packet) noexcept;

}  // namespace KELMASDK

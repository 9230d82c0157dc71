// The two-actuator mixing of a BRUMLEX unit, in single precision.
#pragma once

#include "kelma.h"

namespace KELMASDK {

// Always scales roll, pitch and yaw by rotationMR and heave, sway and surge by gravityMR in
// place; with axis processing on, writes axis1 and axis2 from the scaled pose and sets axis3
// to axis6 to 0.
void MixTwoAxis(_kelma_data_packet& packet, bool axisProcessing) noexcept;

}  // namespace KELMASDK

#include "motion/two_axis_mixing.h"

namespace KELMASDK {

void MixTwoAxis(_kelma_data_packet& p, bool axisProcessing) noexcept {
  p.roll *= p.rotationMR;
  p.pitch *= p.rotationMR;
  p.yaw *= p.rotationMR;
  p.heave *= p.gravityMR;
  p.sway *= p.gravityMR;
  p.surge *= p.gravityMR;
  if (!axisProcessing) {
    return;
  }
  // Heave and yaw do not move the two actuators.
  p.axis1 = ((0.8F * p.surge + 0.8F * p.sway) + (0.8F * p.roll + 0.8F * p.pitch) + 1.0F) * 0.5F;
  p.axis2 = ((0.8F * p.surge - 0.8F * p.sway) + (0.8F * p.pitch - 0.8F * p.roll) + 1.0F) * 0.5F;
  p.axis3 = 0.0F;
  p.axis4 = 0.0F;
  p.axis5 = 0.0F;
  p.axis6 = 0.0F;
}

}  // namespace KELMASDK

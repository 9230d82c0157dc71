#include "motion/axis_mixing.h"

namespace KELMASDK {
namespace {

void Limit(float& value, float low, float high) noexcept {
  if (value > high) {
    value = high;
  } else if (value < low) {
    value = low;
  }
}

// s = -1 gives 0, s = 0 the middle, s = 1 the full travel.
float Target(float s) noexcept { return 0.5F * (1.0F + s); }

}  // namespace

void ApplyPoseLimits(_kelma_data_packet& p) noexcept {
  for (float* value : {&p.roll, &p.pitch, &p.yaw, &p.heave, &p.sway, &p.surge}) {
    Limit(*value, -1.0F, 1.0F);
  }
}

void MixFourAxis(_kelma_data_packet& p, bool axisProcessing) noexcept {
  if (!axisProcessing) {
    return;
  }
  const float r = p.rotationMR;
  const float g = p.gravityMR;
  p.axis1 = Target(-r * p.pitch - g * p.heave - g * p.surge);
  p.axis2 = Target(-r * p.roll + r * p.pitch - g * p.heave + g * p.sway + g * p.surge);
  p.axis3 = Target(r * p.roll + r * p.pitch - g * p.heave - g * p.sway + g * p.surge);
  // Yaw turns the fourth actuator with a fixed gain that the rotation ratio does not scale.
  p.axis4 = Target(0.95F * p.yaw);
  p.axis5 = 0.0F;
  p.axis6 = 0.0F;
}

void MixSixAxis(_kelma_data_packet& p, bool axisProcessing) noexcept {
  const float r = p.rotationMR;
  const float g = p.gravityMR;
  p.roll = r * p.roll - g * p.sway;
  p.pitch = r * p.pitch + g * p.surge;
  p.yaw = r * p.yaw;
  if (!axisProcessing) {
    return;
  }
  const float P = 0.5F * p.pitch;
  const float R = 0.5F * p.roll;
  const float H = 0.7F * p.heave;
  const float Y = 0.55F * p.yaw;
  const float S = 0.55F * p.sway;
  const float U = 0.55F * p.surge;
  p.axis1 = Target(P + R - H + Y + S + U);
  p.axis2 = Target(P - R - H - Y - S + U);
  p.axis3 = Target(P - R - H + Y + S - U);
  p.axis4 = Target(-P - H - Y + S);
  p.axis5 = Target(-P - H + Y - S);
  p.axis6 = Target(P + R - H - Y - S - U);
}

void ApplyTargetLimits(_kelma_data_packet& p) noexcept {
  for (float* value : {&p.axis1, &p.axis2, &p.axis3, &p.axis4, &p.axis5, &p.axis6, &p.speedAxis123,
                       &p.accelAxis123, &p.speedAxis4, &p.accelAxis4}) {
    Limit(*value, 0.01F, 0.99F);
  }
}

}  // namespace KELMASDK

#include "motion/safety_limits.h"

#include <cmath>

namespace KELMASDK {
namespace {

bool Within(float value, float low, float high) noexcept {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

bool SafetyDefaults(int actuators, kelma_safety& out) noexcept {
  if (actuators != 4 && actuators != 6) {
    return false;
  }
  out = kelma_safety{};
  out.size = sizeof(kelma_safety);
  out.flags = KELMA_SAFETY_ON;
  for (int i = 0; i < 6; ++i) {
    out.velocity[i] = 2.0F;
    out.acceleration[i] = 150.0F;
    out.jump[i] = 0.05F;
  }
  if (actuators == 4) {
    // The fourth actuator of a four-actuator seat turns it (yaw): slower and softer.
    out.velocity[3] = 1.5F;
    out.acceleration[3] = 100.0F;
  }
  out.stopTime = kDefaultStopTime;
  return true;
}

float LeastStopTime(float velocity, float acceleration) noexcept {
  return 1.0F / velocity + 2.0F * velocity / acceleration + kStopTimeMargin;
}

const char* InvalidSafetyField(const kelma_safety& s) noexcept {
  static constexpr const char* kVelocity[6] = {"velocity[0]", "velocity[1]", "velocity[2]",
                                               "velocity[3]", "velocity[4]", "velocity[5]"};
  static constexpr const char* kAcceleration[6] = {"acceleration[0]", "acceleration[1]",
                                                   "acceleration[2]", "acceleration[3]",
                                                   "acceleration[4]", "acceleration[5]"};
  static constexpr const char* kJump[6] = {"jump[0]", "jump[1]", "jump[2]",
                                           "jump[3]", "jump[4]", "jump[5]"};
  if ((s.flags & ~KELMA_SAFETY_ON) != 0) {
    return "flags";
  }
  for (int i = 0; i < 6; ++i) {
    if (!Within(s.velocity[i], kMinSafetyVelocity, kMaxSafetyVelocity)) {
      return kVelocity[i];
    }
    if (!Within(s.acceleration[i], kMinSafetyAcceleration, kMaxSafetyAcceleration)) {
      return kAcceleration[i];
    }
    if (!Within(s.jump[i], kMinSafetyJump, kMaxSafetyJump)) {
      return kJump[i];
    }
  }
  if (!Within(s.stopTime, kMinStopTime, kMaxStopTime)) {
    return "stopTime";
  }
  for (int i = 0; i < 6; ++i) {
    if (s.stopTime < LeastStopTime(s.velocity[i], s.acceleration[i])) {
      return "stopTime";
    }
  }
  return nullptr;
}

}  // namespace KELMASDK

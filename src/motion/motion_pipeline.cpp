#include "motion/motion_pipeline.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "motion/axis_mixing.h"
#include "motion/two_axis_mixing.h"

namespace KELMASDK {
namespace {

void InfinitiesToNaN(_kelma_data_packet& p) noexcept {
  for (float* value : {&p.axis1, &p.axis2, &p.axis3, &p.axis4, &p.axis5, &p.axis6, &p.speedAxis123,
                       &p.accelAxis123, &p.speedAxis4, &p.accelAxis4, &p.roll, &p.pitch, &p.yaw,
                       &p.heave, &p.sway, &p.surge, &p.rotationMR, &p.gravityMR}) {
    if (std::isinf(*value)) {
      *value = std::numeric_limits<float>::quiet_NaN();
    }
  }
}

void Mix(_kelma_data_packet& packet, Mixing mixing, bool axisProcessing) noexcept {
  switch (mixing) {
    case Mixing::FourAxis:
      MixFourAxis(packet, axisProcessing);
      break;
    case Mixing::SixAxis:
      MixSixAxis(packet, axisProcessing);
      break;
    case Mixing::TwoAxis:
      MixTwoAxis(packet, axisProcessing);
      break;
  }
}

bool AllFinite(std::initializer_list<float> values) noexcept {
  for (const float value : values) {
    if (!std::isfinite(value)) {
      return false;
    }
  }
  return true;
}

// The speed and acceleration command, and the position command of the model's actuators.
bool SerialValuesFinite(const _kelma_data_packet& p, const ControllerModel* model) noexcept {
  if (!AllFinite({p.speedAxis123, p.accelAxis123})) {
    return false;
  }
  const int actuators =
      model != nullptr && model->positionCommand != nullptr ? model->actuators : 0;
  const ActuatorTargets targets = TargetsOf(p);
  for (int i = 0; i < actuators; ++i) {
    if (!std::isfinite(targets[static_cast<std::size_t>(i)])) {
      return false;
    }
  }
  return true;
}

bool LanValuesFinite(const _kelma_data_packet& p, const ControllerModel* model) noexcept {
  if (model != nullptr && model->lanMessage == LanMessage::Short) {
    return AllFinite({p.axis1, p.axis2, p.speedAxis123});
  }
  return AllFinite({p.axis1, p.axis2, p.axis3, p.axis4, p.axis5, p.axis6, p.speedAxis123,
                    p.accelAxis123, p.speedAxis4, p.accelAxis4, p.roll, p.pitch, p.yaw, p.heave,
                    p.sway, p.surge, p.rotationMR, p.gravityMR});
}

}  // namespace

bool PrepareMotion(_kelma_data_packet& packet, const ControllerModel* model, bool axisProcessing,
                   MotionRoute route, const TargetMap* targetMap) noexcept {
  InfinitiesToNaN(packet);
  ApplyPoseLimits(packet);
  if (model != nullptr) {
    Mix(packet, model->mixing, axisProcessing);
  }
  if (targetMap != nullptr) {
    ApplyTargetMap(packet, *targetMap);
  }
  ApplyTargetLimits(packet);
  return route == MotionRoute::SerialCommands ? SerialValuesFinite(packet, model)
                                              : LanValuesFinite(packet, model);
}

ActuatorTargets TargetsOf(const _kelma_data_packet& p) noexcept {
  return {p.axis1, p.axis2, p.axis3, p.axis4, p.axis5, p.axis6};
}

}  // namespace KELMASDK

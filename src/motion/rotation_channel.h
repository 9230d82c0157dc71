// The rotation channel of motion cueing, one for every cueing mode: each axis's rate through a
// critically damped second-order high-pass s^2 / (s + wr)^2, integrated to an angle, so that a
// sustained rate leaves no lasting angle (docs/cueing.md).
#pragma once

#include "kelma.h"
#include "motion/cueing_discrete.h"

namespace KELMASDK {

class RotationChannel {
 public:
  RotationChannel() noexcept;

  // New parameters (already checked): rotationWr, rotationGain and the roll, pitch and yaw
  // channel gains. The state is kept, so that the angle does not jump.
  void Configure(const kelma_cueing& parameters) noexcept;
  void Reset() noexcept;
  // One step of `stepS` seconds (above 0) with the rates (roll, pitch, yaw, rad/s) held over it,
  // discretised exactly for that length; the internal step's discretisation is kept.
  void Step(const double rate[3], double stepS) noexcept;

  // The angle of an axis (0 roll, 1 pitch, 2 yaw), rad.
  double Angle(int axis) const noexcept { return state_[axis][1]; }
  // Every state is within `limit` of rest.
  bool AtRest(double limit) const noexcept;

 private:
  kelma_cueing parameters_{};
  ContinuousSystem system_[3];
  DiscreteSystem grid_[3];
  // Per axis: states y, y' of (s + wr)^2 Y = k rate; the angle is y'.
  double state_[3][2] = {};
};

}  // namespace KELMASDK

// The washout filters of motion cueing, advanced by a fixed internal step: translation,
// tilt coordination and rotation (docs/cueing.md).
#pragma once

#include <cstdint>

#include "kelma.h"
#include "motion/cueing_discrete.h"
#include "motion/rotation_channel.h"

namespace KELMASDK {

// The internal step: 0.5 ms. The result does not depend on how often the host writes.
inline constexpr int64_t kCueingStepNs = 500'000;

// One telemetry sample as the filters take it, in the telemetry's units and frame.
struct CueingInput {
  double accel[3] = {0.0, 0.0, 0.0};  // x, y, z, m/s^2
  double rate[3] = {0.0, 0.0, 0.0};   // roll, pitch, yaw, rad/s
  double attitude[2] = {0.0, 0.0};    // roll, pitch, rad
};

// The pose channels, in the order of kelma_pose.
enum CueingChannel { kRoll = 0, kPitch, kYaw, kSurge, kSway, kHeave, kCueingChannels };

class WashoutFilter {
 public:
  WashoutFilter() noexcept;

  // New parameters (already checked); the state is kept, so that the output does not jump.
  void Configure(const kelma_cueing& parameters) noexcept;
  // At rest at the origin.
  void Reset() noexcept;
  // One internal step with `input` held over it.
  void Step(const CueingInput& input) noexcept;
  // A step of `stepNs` (above 0, at most an internal step) with `input` held over it, discretised
  // exactly for that length: the part of a step from the last grid point to a moment between two.
  void StepFor(const CueingInput& input, int64_t stepNs) noexcept;

  // The pose in rad and m, before the workspace: rotation plus tilt for roll and pitch.
  double Pose(int channel) const noexcept;
  // The tilt-coordination angles alone: 0 roll, 1 pitch.
  double Tilt(int axis) const noexcept { return tilt_[axis]; }
  // Every state is within a millionth of rest.
  bool AtRest() const noexcept;

 private:
  struct Systems {
    DiscreteSystem translation[3];
    DiscreteSystem tiltLowPass;
  };
  void StepWith(const Systems& systems, double stepS, const CueingInput& input) noexcept;

  kelma_cueing parameters_{};
  // The systems discretised for the internal step, and as continuous systems.
  Systems step_;
  ContinuousSystem translationSystem_[3];
  ContinuousSystem tiltSystem_;
  // Translation per axis: states q, q', q'' of D(s) Q = k a, displacement q'.
  double translationState_[3][3] = {};
  // Tilt low-pass (one system for all four): states y, y'. Inputs: x and y acceleration,
  // roll and pitch attitude.
  double tiltState_[4][2] = {};
  double tilt_[2] = {0.0, 0.0};
  RotationChannel rotation_;
};

}  // namespace KELMASDK

// The cueing algorithm a seat runs: the classical washout filters or the perceived mode, chosen
// by kelma_cueing's mode. A change of mode while moving starts the new algorithm from rest and
// carries the old pose over as an offset that returns to zero no faster than the tilt-rate limit
// (angles) or kModeSwitchSpeed (displacements), so that the pose does not jump.
#pragma once

#include <cstdint>

#include "kelma.h"
#include "motion/cueing_filter.h"
#include "motion/perceived_cueing.h"

namespace KELMASDK {

// How fast the offset of a mode switch returns to zero on surge, sway and heave, in m/s.
inline constexpr double kModeSwitchSpeed = 0.02;

class CueingFilter {
 public:
  CueingFilter() noexcept;

  // As WashoutFilter's, for the algorithm the parameters choose.
  void Configure(const kelma_cueing& parameters) noexcept;
  void Reset() noexcept;
  void Step(const CueingInput& input) noexcept;
  void StepFor(const CueingInput& input, int64_t stepNs) noexcept;
  double Pose(int channel) const noexcept;
  double Tilt(int axis) const noexcept;
  bool AtRest() const noexcept;

  uint32_t Mode() const noexcept { return mode_; }

 private:
  void Settle(double stepS) noexcept;

  uint32_t mode_ = KELMA_CUEING_CLASSICAL;
  WashoutFilter classical_;
  PerceivedCueing perceived_;
  // What the pose still carries over from the algorithm before a switch, and how fast (per s)
  // each channel's offset returns to zero.
  double offset_[kCueingChannels] = {};
  double offsetSpeed_[kCueingChannels] = {};
};

}  // namespace KELMASDK

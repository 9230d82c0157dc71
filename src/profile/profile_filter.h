// What a profile does to the pose inputs each cycle, and how a new profile takes over.
#pragma once

#include <array>
#include <optional>

#include "profile/profile.h"

namespace KELMASDK::profile {

// The longest step one cycle accounts for (a cycle late by more counts as this long). A cycle
// after a settled one counts as no time at all: the change it brings starts there.
inline constexpr double kMaxStepSeconds = 0.05;
// How long a new profile takes to replace the one before it.
inline constexpr double kBlendSeconds = 1.0;

// invert, input limit, deadband and gain of one input: -1 to 1 in, -1 to 1 out.
double MapInput(const InputSettings& settings, double value) noexcept;

// One actuator target map: target * scale + offset (invert about the middle, then 0..1 onto
// min..max).
struct OutputMap {
  std::array<double, kActuatorOutputs> scale{1, 1, 1, 1, 1, 1};
  std::array<double, kActuatorOutputs> offset{};
  bool identity = true;
};
OutputMap MapOfOutputs(const Profile& profile) noexcept;

using Pose = std::array<double, kPoseInputs>;

// What invert, input limit and gain make of a signal that is not the host's own (the motion cue):
// value * scale kept within ±limit. The deadband, smoothing and rate limit are for the host's
// noisy inputs and do not take part.
struct InputShaping {
  Pose scale{1, 1, 1, 1, 1, 1};
  Pose limit{1, 1, 1, 1, 1, 1};
};
InputShaping ShapingOf(const Profile& profile) noexcept;

// The per-cycle filter of the active profile: the mapping, exact first-order smoothing over the
// real elapsed time (the input held since the last cycle), then the rate limit. A new profile
// is blended in over kBlendSeconds, the old one's output fading into the new one's, with the
// new rate limit on the result, so that no input jumps. A value that is not a finite number
// passes unchanged and leaves the filter's state as it was.
class ProfileFilter {
 public:
  // No profile: the values pass unchanged (the filter remembers them, for the rate limit of a
  // profile that comes later).
  ProfileFilter() noexcept = default;

  // Starts the blend from what the filter gives now to `next`.
  void Switch(const Profile& next) noexcept;
  // Starts the blend from what the filter gives now to the values as written; at its end the
  // filter has no profile. Nothing when it has none.
  void SwitchOff() noexcept;
  // One cycle `seconds` after the previous one: changes the pose in place.
  void Step(Pose& pose, double seconds) noexcept;
  // The actuator target map of this moment (blended while a switch runs).
  OutputMap Outputs() const noexcept;
  // The inputs' shaping of this moment (blended while a switch runs; the identity without a
  // profile).
  InputShaping Shaping() const noexcept;
  // True when another cycle with the same input would change nothing (no smoothing or rate
  // limit still on its way, no blend running).
  bool Settled() const noexcept { return settled_; }
  bool Active() const noexcept { return active_.has_value(); }

 private:
  struct Chain {
    Profile profile;
    Pose smoothed{};
  };
  static double Smooth(const InputSettings& settings, double& state, double target,
                       double seconds) noexcept;

  std::optional<Chain> active_;
  std::optional<Chain> previous_;  // the profile fading out (none: the values as written)
  bool blending_ = false;
  bool offAfterBlend_ = false;  // the blend runs towards no profile
  double blendDone_ = 1.0;      // 0 to 1
  Pose output_{};
  bool settled_ = true;
};

}  // namespace KELMASDK::profile

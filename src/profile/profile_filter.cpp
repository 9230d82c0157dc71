#include "profile/profile_filter.h"

#include <algorithm>
#include <cmath>

namespace KELMASDK::profile {
namespace {

// Below this a difference is not a movement: the seat cannot resolve it and the filter calls
// itself settled.
constexpr double kSettledDifference = 1e-6;

double Clamp(double value) noexcept { return std::clamp(value, -1.0, 1.0); }

}  // namespace

double MapInput(const InputSettings& s, double value) noexcept {
  double v = s.invert ? -value : value;
  v = Clamp(v / s.inputLimit);
  const double magnitude = std::fabs(v);
  v = magnitude <= s.deadband ? 0.0
                              : std::copysign((magnitude - s.deadband) / (1.0 - s.deadband), v);
  return Clamp(s.gain * v);
}

OutputMap MapOfOutputs(const Profile& profile) noexcept {
  OutputMap map;
  for (std::size_t i = 0; i < kActuatorOutputs; ++i) {
    const OutputSettings& o = profile.outputs[i];
    const double span = o.max - o.min;
    map.scale[i] = o.invert ? -span : span;
    map.offset[i] = o.invert ? o.max : o.min;
  }
  map.identity = profile.OutputsUnchanged();
  return map;
}

double ProfileFilter::Smooth(const InputSettings& s, double& state, double target,
                             double seconds) noexcept {
  if (s.smoothingTau <= 0.0) {
    state = target;
  } else {
    // Exact for an input held over the step: y(t) = x + (y0 - x) e^(-t/tau).
    state = target + (state - target) * std::exp(-seconds / s.smoothingTau);
    if (std::fabs(state - target) < kSettledDifference) {
      state = target;
    }
  }
  return state;
}

void ProfileFilter::Switch(const Profile& next) noexcept {
  previous_ = active_;
  active_ = Chain{next, output_};
  blending_ = true;
  blendDone_ = 0.0;
  settled_ = false;
  offAfterBlend_ = false;
}

void ProfileFilter::SwitchOff() noexcept {
  if (!active_) {
    return;
  }
  // The default profile maps every value onto itself (within the pose limits) and maps no
  // target: the blend towards it ends where no profile is.
  Switch(Profile{});
  offAfterBlend_ = true;
}

void ProfileFilter::Step(Pose& pose, double seconds) noexcept {
  if (!active_) {
    for (std::size_t i = 0; i < kPoseInputs; ++i) {
      if (std::isfinite(pose[i])) {
        // Where the seat goes: the pose limits hold the written value to -1 to 1.
        output_[i] = Clamp(pose[i]);
      }
    }
    return;
  }
  // A settled filter has waited for a change: its time runs from the cycle that saw it.
  const double dt = settled_ ? 0.0 : std::clamp(seconds, 0.0, kMaxStepSeconds);
  if (blending_) {
    blendDone_ = std::min(1.0, blendDone_ + dt / kBlendSeconds);
  }
  bool settled = !blending_ || blendDone_ >= 1.0;
  for (std::size_t i = 0; i < kPoseInputs; ++i) {
    const double in = pose[i];
    if (!std::isfinite(in)) {
      continue;
    }
    const InputSettings& s = active_->profile.inputs[i];
    const double target = MapInput(s, in);
    double value = Smooth(s, active_->smoothed[i], target, dt);
    settled = settled && value == target;
    if (blending_) {
      double old = Clamp(in);  // no profile before: the value as the pose limits leave it
      if (previous_) {
        const InputSettings& p = previous_->profile.inputs[i];
        const double oldTarget = MapInput(p, in);
        old = Smooth(p, previous_->smoothed[i], oldTarget, dt);
      }
      value = old + (value - old) * blendDone_;
    }
    if (s.rateLimit > 0.0) {
      const double most = s.rateLimit * dt;
      const double limited = std::clamp(value, output_[i] - most, output_[i] + most);
      settled = settled && std::fabs(limited - value) < kSettledDifference;
      value = limited;
    }
    output_[i] = value;
    pose[i] = value;
  }
  if (blending_ && blendDone_ >= 1.0) {
    blending_ = false;
    previous_.reset();
    if (offAfterBlend_) {
      offAfterBlend_ = false;
      active_.reset();
    }
  }
  settled_ = settled && !blending_;
}

InputShaping ShapingOf(const Profile& profile) noexcept {
  InputShaping shaping;
  for (std::size_t i = 0; i < kPoseInputs; ++i) {
    const InputSettings& s = profile.inputs[i];
    // clamp(gain * clamp(x / L, -1, 1), -1, 1) = clamp(gain / L * x, -min(gain, 1), min(gain, 1))
    shaping.scale[i] = (s.invert ? -s.gain : s.gain) / s.inputLimit;
    shaping.limit[i] = std::min(s.gain, 1.0);
  }
  return shaping;
}

InputShaping ProfileFilter::Shaping() const noexcept {
  if (!active_) {
    return InputShaping{};
  }
  const InputShaping next = ShapingOf(active_->profile);
  if (!blending_) {
    return next;
  }
  const InputShaping old = previous_ ? ShapingOf(previous_->profile) : InputShaping{};
  InputShaping shaping;
  for (std::size_t i = 0; i < kPoseInputs; ++i) {
    shaping.scale[i] = old.scale[i] + (next.scale[i] - old.scale[i]) * blendDone_;
    shaping.limit[i] = old.limit[i] + (next.limit[i] - old.limit[i]) * blendDone_;
  }
  return shaping;
}

OutputMap ProfileFilter::Outputs() const noexcept {
  if (!active_) {
    return OutputMap{};
  }
  const OutputMap next = MapOfOutputs(active_->profile);
  if (!blending_) {
    return next;
  }
  const OutputMap old = previous_ ? MapOfOutputs(previous_->profile) : OutputMap{};
  OutputMap map;
  map.identity = false;
  for (std::size_t i = 0; i < kActuatorOutputs; ++i) {
    map.scale[i] = old.scale[i] + (next.scale[i] - old.scale[i]) * blendDone_;
    map.offset[i] = old.offset[i] + (next.offset[i] - old.offset[i]) * blendDone_;
  }
  map.identity = old.identity && next.identity;
  return map;
}

}  // namespace KELMASDK::profile

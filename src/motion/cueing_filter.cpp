// The washout filters as state-space systems, discretised exactly for the internal step.
#include "motion/cueing_filter.h"

#include <algorithm>
#include <cmath>

#include "motion/cueing_parameters.h"

namespace KELMASDK {
namespace {

constexpr double kStepS = static_cast<double>(kCueingStepNs) * 1e-9;
constexpr double kRestLimit = 1e-6;

enum TiltInput { kTiltAccelX = 0, kTiltAccelY, kTiltAttitudeRoll, kTiltAttitudePitch };

}  // namespace

WashoutFilter::WashoutFilter() noexcept { Configure(DefaultCueing()); }

void WashoutFilter::Configure(const kelma_cueing& p) noexcept {
  parameters_ = p;
  for (int i = 0; i < 3; ++i) {
    // (s + wb)(s^2 + 2 z wn s + wn^2) = s^3 + d2 s^2 + d1 s + d0, in companion form.
    const double wn = p.translationWn[i];
    const double z = p.translationZeta[i];
    const double wb = p.translationWb[i];
    const double d2 = 2.0 * z * wn + wb;
    const double d1 = wn * wn + 2.0 * z * wn * wb;
    const double d0 = wb * wn * wn;
    translationSystem_[i] =
        ContinuousSystem{3, {0.0, 1.0, 0.0, 0.0, 0.0, 1.0, -d0, -d1, -d2}, {0.0, 0.0, 1.0}};
    step_.translation[i] = translationSystem_[i].For(kStepS);
  }
  rotation_.Configure(p);
  const double wn = p.tiltWn;
  const double z = p.tiltZeta;
  tiltSystem_ = ContinuousSystem{2, {0.0, 1.0, -wn * wn, -2.0 * z * wn}, {0.0, wn * wn}};
  step_.tiltLowPass = tiltSystem_.For(kStepS);
}

void WashoutFilter::Reset() noexcept {
  for (auto& state : translationState_) {
    std::fill(std::begin(state), std::end(state), 0.0);
  }
  for (auto& state : tiltState_) {
    std::fill(std::begin(state), std::end(state), 0.0);
  }
  tilt_[0] = tilt_[1] = 0.0;
  rotation_.Reset();
}

void WashoutFilter::Step(const CueingInput& in) noexcept { StepWith(step_, kStepS, in); }

void WashoutFilter::StepFor(const CueingInput& in, int64_t stepNs) noexcept {
  if (stepNs == kCueingStepNs) {
    Step(in);
    return;
  }
  const double stepS = static_cast<double>(stepNs) * 1e-9;
  Systems systems;
  for (int i = 0; i < 3; ++i) {
    systems.translation[i] = translationSystem_[i].For(stepS);
  }
  systems.tiltLowPass = tiltSystem_.For(stepS);
  StepWith(systems, stepS, in);
}

void WashoutFilter::StepWith(const Systems& systems, double stepS, const CueingInput& in) noexcept {
  const kelma_cueing& p = parameters_;
  // Gains act on the inputs, so that a change of gain cannot make the output jump.
  for (int i = 0; i < 3; ++i) {
    systems.translation[i].Advance(
        translationState_[i],
        double{p.translationGain[i]} * p.channelGain[kSurge + i] * in.accel[i]);
  }
  rotation_.Step(in.rate, stepS);
  systems.tiltLowPass.Advance(tiltState_[kTiltAccelX], in.accel[0]);
  systems.tiltLowPass.Advance(tiltState_[kTiltAccelY], in.accel[1]);
  systems.tiltLowPass.Advance(tiltState_[kTiltAttitudeRoll], in.attitude[0]);
  systems.tiltLowPass.Advance(tiltState_[kTiltAttitudePitch], in.attitude[1]);

  // Gravity stands in for the sustained acceleration: forward acceleration tilts the seat back
  // (nose up, negative pitch), acceleration to the left banks it to the right (positive roll).
  const auto angleOf = [&](double accel) {
    return std::asin(std::clamp(double{p.tiltGain} * accel / kStandardGravity, -1.0, 1.0));
  };
  const double target[2] = {
      p.channelGain[kRoll] *
          (angleOf(tiltState_[kTiltAccelY][0]) + tiltState_[kTiltAttitudeRoll][0]),
      p.channelGain[kPitch] *
          (-angleOf(tiltState_[kTiltAccelX][0]) + tiltState_[kTiltAttitudePitch][0]),
  };
  const double maxChange = double{p.tiltRateLimit} * stepS;
  for (int i = 0; i < 2; ++i) {
    tilt_[i] += std::clamp(target[i] - tilt_[i], -maxChange, maxChange);
  }
}

double WashoutFilter::Pose(int channel) const noexcept {
  switch (channel) {
    case kRoll:
    case kPitch:
      return rotation_.Angle(channel) + tilt_[channel];
    case kYaw:
      return rotation_.Angle(kYaw);
    default:
      return translationState_[channel - kSurge][1];
  }
}

bool WashoutFilter::AtRest() const noexcept {
  const auto small = [](double v) { return std::fabs(v) < kRestLimit; };
  for (const auto& state : translationState_) {
    if (!std::all_of(std::begin(state), std::end(state), small)) {
      return false;
    }
  }
  for (const auto& state : tiltState_) {
    if (!std::all_of(std::begin(state), std::end(state), small)) {
      return false;
    }
  }
  return rotation_.AtRest(kRestLimit) && small(tilt_[0]) && small(tilt_[1]);
}

}  // namespace KELMASDK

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
    const double a[9] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0, -d0, -d1, -d2};
    const double b[3] = {0.0, 0.0, 1.0};
    translation_[i].n = 3;
    ZeroOrderHold(a, b, 3, kStepS, translation_[i].phi, translation_[i].gamma);

    const double ar[1] = {-static_cast<double>(p.rotationWr[i])};
    const double br[1] = {1.0};
    rotation_[i].n = 1;
    ZeroOrderHold(ar, br, 1, kStepS, rotation_[i].phi, rotation_[i].gamma);
  }
  const double wn = p.tiltWn;
  const double z = p.tiltZeta;
  const double a[4] = {0.0, 1.0, -wn * wn, -2.0 * z * wn};
  const double b[2] = {0.0, wn * wn};
  tiltLowPass_.n = 2;
  ZeroOrderHold(a, b, 2, kStepS, tiltLowPass_.phi, tiltLowPass_.gamma);
}

void WashoutFilter::Reset() noexcept {
  for (auto& state : translationState_) {
    std::fill(std::begin(state), std::end(state), 0.0);
  }
  for (auto& state : tiltState_) {
    std::fill(std::begin(state), std::end(state), 0.0);
  }
  tilt_[0] = tilt_[1] = 0.0;
  std::fill(std::begin(rotationState_), std::end(rotationState_), 0.0);
}

void WashoutFilter::Advance(const Linear& system, double* state, double input) noexcept {
  double next[kMaxCueingStates];
  for (int i = 0; i < system.n; ++i) {
    double sum = system.gamma[i] * input;
    for (int j = 0; j < system.n; ++j) {
      sum += system.phi[i * system.n + j] * state[j];
    }
    next[i] = sum;
  }
  std::copy(next, next + system.n, state);
}

void WashoutFilter::Step(const CueingInput& in) noexcept {
  const kelma_cueing& p = parameters_;
  // Gains act on the inputs, so that a change of gain cannot make the output jump.
  for (int i = 0; i < 3; ++i) {
    Advance(translation_[i], translationState_[i],
            double{p.translationGain[i]} * p.channelGain[kSurge + i] * in.accel[i]);
    Advance(rotation_[i], &rotationState_[i],
            double{p.rotationGain[i]} * p.channelGain[kRoll + i] * in.rate[i]);
  }
  Advance(tiltLowPass_, tiltState_[kTiltAccelX], in.accel[0]);
  Advance(tiltLowPass_, tiltState_[kTiltAccelY], in.accel[1]);
  Advance(tiltLowPass_, tiltState_[kTiltAttitudeRoll], in.attitude[0]);
  Advance(tiltLowPass_, tiltState_[kTiltAttitudePitch], in.attitude[1]);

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
  const double maxChange = double{p.tiltRateLimit} * kStepS;
  for (int i = 0; i < 2; ++i) {
    tilt_[i] += std::clamp(target[i] - tilt_[i], -maxChange, maxChange);
  }
}

double WashoutFilter::Pose(int channel) const noexcept {
  switch (channel) {
    case kRoll:
    case kPitch:
      return rotationState_[channel] + tilt_[channel];
    case kYaw:
      return rotationState_[kYaw];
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
  return small(tilt_[0]) && small(tilt_[1]) &&
         std::all_of(std::begin(rotationState_), std::end(rotationState_), small);
}

}  // namespace KELMASDK

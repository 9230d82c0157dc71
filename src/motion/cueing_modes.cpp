#include "motion/cueing_modes.h"

#include <algorithm>
#include <cmath>

#include "motion/cueing_parameters.h"

namespace KELMASDK {
namespace {

constexpr double kStepS = static_cast<double>(kCueingStepNs) * 1e-9;
constexpr double kRestLimit = 1e-6;

}  // namespace

CueingFilter::CueingFilter() noexcept { Configure(DefaultCueing()); }

void CueingFilter::Configure(const kelma_cueing& parameters) noexcept {
  if (parameters.mode != mode_) {
    double pose[kCueingChannels];
    for (int i = 0; i < kCueingChannels; ++i) {
      pose[i] = Pose(i);
    }
    mode_ = parameters.mode;
    classical_.Reset();
    perceived_.Reset();
    for (int i = 0; i < kCueingChannels; ++i) {
      offset_[i] = pose[i];
    }
  }
  // Only the algorithm in use takes them (the other is configured when a switch chooses it).
  if (mode_ == KELMA_CUEING_PERCEIVED) {
    perceived_.Configure(parameters);
  } else {
    classical_.Configure(parameters);
  }
  for (int i = 0; i < kCueingChannels; ++i) {
    offsetSpeed_[i] = i < kSurge ? double{parameters.tiltRateLimit} : kModeSwitchSpeed;
  }
}

void CueingFilter::Reset() noexcept {
  classical_.Reset();
  perceived_.Reset();
  std::fill(std::begin(offset_), std::end(offset_), 0.0);
}

void CueingFilter::Settle(double stepS) noexcept {
  for (int i = 0; i < kCueingChannels; ++i) {
    const double most = offsetSpeed_[i] * stepS;
    offset_[i] -= std::clamp(offset_[i], -most, most);
  }
}

void CueingFilter::Step(const CueingInput& input) noexcept {
  if (mode_ == KELMA_CUEING_PERCEIVED) {
    perceived_.Step(input, kStepS);
  } else {
    classical_.Step(input);
  }
  Settle(kStepS);
}

void CueingFilter::StepFor(const CueingInput& input, int64_t stepNs) noexcept {
  const double stepS = static_cast<double>(stepNs) * 1e-9;
  if (mode_ == KELMA_CUEING_PERCEIVED) {
    perceived_.Step(input, stepS);
  } else {
    classical_.StepFor(input, stepNs);
  }
  Settle(stepS);
}

double CueingFilter::Pose(int channel) const noexcept {
  const double pose =
      mode_ == KELMA_CUEING_PERCEIVED ? perceived_.Pose(channel) : classical_.Pose(channel);
  return pose + offset_[channel];
}

double CueingFilter::Tilt(int axis) const noexcept {
  return mode_ == KELMA_CUEING_PERCEIVED ? perceived_.Tilt(axis) : classical_.Tilt(axis);
}

bool CueingFilter::AtRest() const noexcept {
  const bool still = mode_ == KELMA_CUEING_PERCEIVED ? perceived_.AtRest() : classical_.AtRest();
  return still && std::all_of(std::begin(offset_), std::end(offset_),
                              [](double v) { return std::fabs(v) < kRestLimit; });
}

}  // namespace KELMASDK

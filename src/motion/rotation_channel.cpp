// The rotation channel as a state-space system per axis, discretised exactly for each step.
#include "motion/rotation_channel.h"

#include <algorithm>
#include <cmath>

#include "motion/cueing_filter.h"
#include "motion/cueing_parameters.h"

namespace KELMASDK {
namespace {

constexpr double kStepS = static_cast<double>(kCueingStepNs) * 1e-9;

}  // namespace

RotationChannel::RotationChannel() noexcept { Configure(DefaultCueing()); }

void RotationChannel::Configure(const kelma_cueing& p) noexcept {
  parameters_ = p;
  for (int i = 0; i < 3; ++i) {
    // The rate through s^2 / (s + wr)^2, integrated: the angle s / (s + wr)^2 of the rate, in
    // companion form with the angle the second state.
    const double wr = p.rotationWr[i];
    system_[i] = ContinuousSystem{2, {0.0, 1.0, -wr * wr, -2.0 * wr}, {0.0, 1.0}};
    grid_[i] = system_[i].For(kStepS);
  }
}

void RotationChannel::Reset() noexcept {
  for (auto& state : state_) {
    std::fill(std::begin(state), std::end(state), 0.0);
  }
}

void RotationChannel::Step(const double rate[3], double stepS) noexcept {
  const kelma_cueing& p = parameters_;
  for (int i = 0; i < 3; ++i) {
    // The gains act on the input, so that a change of gain cannot make the angle jump.
    const double input = double{p.rotationGain[i]} * p.channelGain[kRoll + i] * rate[i];
    if (stepS == kStepS) {
      grid_[i].Advance(state_[i], input);
    } else {
      system_[i].For(stepS).Advance(state_[i], input);
    }
  }
}

bool RotationChannel::AtRest(double limit) const noexcept {
  return std::all_of(std::begin(state_), std::end(state_), [limit](const double(&state)[2]) {
    return std::fabs(state[0]) < limit && std::fabs(state[1]) < limit;
  });
}

}  // namespace KELMASDK

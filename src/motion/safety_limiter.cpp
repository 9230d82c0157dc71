#include "motion/safety_limiter.h"

#include <algorithm>
#include <cmath>

namespace KELMASDK {
namespace {

double Sign(double x) noexcept { return x < 0 ? -1.0 : 1.0; }

// The speed toward a fixed point `distance` away from which steps of `step` seconds still stop
// exactly on it, slowing by at most acceleration * step per step: m + 1 steps at v, v - a step,
// ..., v - m a step cover (m + 1) v step - a step^2 m (m + 1) / 2, and the last of them may be
// at most a step, so that the one after can be 0. m is the largest whole number with
// a step^2 m (m + 1) / 2 <= distance.
double StoppingSpeed(double distance, double acceleration, double step) noexcept {
  const double unit = acceleration * step * step;
  const double m = std::floor(std::sqrt(0.25 + 2.0 * distance / unit) - 0.5);
  return distance / ((m + 1.0) * step) + acceleration * step * m / 2.0;
}

}  // namespace

void SafetyLimiter::Reset(const ActuatorTargets& at) noexcept {
  for (std::size_t i = 0; i < 6; ++i) {
    position_[i] = at[i];
    asked_[i] = at[i];
    velocity_[i] = 0.0;
  }
  chasing_ = false;
}

void SafetyLimiter::Follow(const ActuatorTargets& sent, int actuators) noexcept {
  for (std::size_t i = 0; i < static_cast<std::size_t>(actuators); ++i) {
    if (!std::isfinite(sent[i])) {
      continue;
    }
    // Unlimited targets may move at any speed: limiting starts from rest.
    velocity_[i] = 0.0;
    position_[i] = sent[i];
    asked_[i] = sent[i];
  }
  chasing_ = false;
}

SafetyCuts SafetyLimiter::Apply(ActuatorTargets& targets, int actuators, double stepS,
                                const SafetyBounds& bounds) noexcept {
  SafetyCuts cuts;
  const double step = std::clamp(stepS, kMinStepS, kMaxStepS);
  bool chasing = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(actuators); ++i) {
    if (!std::isfinite(targets[i])) {
      continue;
    }
    // The actuator's range: a target beyond it is asked for as its end.
    const double asked = std::clamp(static_cast<double>(targets[i]), 0.0, 1.0);
    const double x = position_[i];
    // A late cycle follows a rest: the seat has long reached the target sent before.
    const double v0 = stepS > kMaxStepS && !chasing_ ? 0.0 : velocity_[i];
    const double vmax = bounds.velocity[i];
    const double amax = bounds.acceleration[i];
    const double jmax = bounds.jump[i];
    const double error = asked - x;
    const double landing = error / step;
    const bool velocityOk = std::fabs(landing) <= vmax;
    const bool accelerationOk = std::fabs(landing - v0) <= amax * step;
    const bool jumpOk = std::fabs(error) <= jmax;
    const double askedVelocity = (asked - asked_[i]) / step;
    asked_[i] = asked;
    // Landing on the target is allowed only at a speed from which the target can be followed:
    // when tracking, the two are the same; at the end of a chase, the approach has braked.
    const bool followable = std::fabs(landing - askedVelocity) <= amax * step;
    if (velocityOk && accelerationOk && jumpOk && followable) {
      // Within every limit: the target goes out as asked (a float of the range is itself).
      targets[i] = static_cast<float>(asked);
      position_[i] = asked;
      velocity_[i] = landing;
      continue;
    }
    const int bit = static_cast<int>(i);
    if (!velocityOk) {
      cuts.mask |= 1U << (static_cast<int>(SafetyCut::Velocity) * 6 + bit);
    }
    if (!accelerationOk) {
      cuts.mask |= 1U << (static_cast<int>(SafetyCut::Acceleration) * 6 + bit);
    }
    if (!jumpOk) {
      cuts.mask |= 1U << (static_cast<int>(SafetyCut::Jump) * 6 + bit);
    }
    if (velocityOk && accelerationOk && jumpOk) {
      // Only braking held it back: the acceleration limit, ahead of time.
      cuts.mask |= 1U << (static_cast<int>(SafetyCut::Acceleration) * 6 + bit);
    }
    // Chase: move with the asked target (when it moves no faster than the limit; a faster one
    // is a jump, chased as the point where it is now), closing the distance no faster than
    // braking allows.
    const double lead = std::fabs(askedVelocity) <= vmax ? askedVelocity : 0.0;
    const double gap = error - lead * step;
    const double closing =
        std::min(StoppingSpeed(std::fabs(gap), amax, step), std::fabs(gap) / step);
    double v = lead + Sign(gap) * closing;
    v = std::clamp(v, -vmax, vmax);
    v = std::clamp(v, v0 - amax * step, v0 + amax * step);
    // The jump limit, as far as the acceleration limit allows slowing down for it.
    const double jumpSpeed = std::max(jmax / step, std::fabs(v0) - amax * step);
    v = std::clamp(v, -jumpSpeed, jumpSpeed);
    // Never beyond the actuator's range, whatever the state.
    double sent = std::clamp(x + v * step, 0.0, 1.0);
    if (std::fabs(sent - asked) <= 1e-12) {
      sent = asked;
    }
    v = (sent - x) / step;
    // The state keeps the exact trajectory; the float sent lies within its rounding of it.
    targets[i] = static_cast<float>(sent);
    position_[i] = sent;
    velocity_[i] = v;
    cuts.size[i] = static_cast<float>(std::fabs(asked - sent));
    chasing = chasing || sent != asked;
  }
  chasing_ = chasing;
  return cuts;
}

SafetyBounds ApproachBounds(const SafetyLimiter& limiter, const ActuatorTargets& goal,
                            int actuators, double timeS, const SafetyBounds& limits) noexcept {
  SafetyBounds out = limits;
  // A margin: braking in steps ends a few steps later than in one piece, and a busy machine
  // runs cycles late.
  const double time = timeS - std::min(0.25, 0.2 * timeS);
  for (std::size_t i = 0; i < static_cast<std::size_t>(actuators); ++i) {
    const double x = limiter.Position()[i];
    const double v0 = limiter.Velocity()[i];
    double speed = limits.velocity[i];
    for (const double a :
         {std::min(kStopAcceleration, limits.acceleration[i]), limits.acceleration[i]}) {
      // Brake to rest first, then a trapezoid over the distance left: d = v (t - v / a).
      const double brake = std::fabs(v0) / a;
      const double distance = std::fabs(goal[i] - (x + v0 * brake / 2.0));
      const double left = time - brake;
      const double discriminant = a * a * left * left - 4.0 * a * distance;
      if (left > 0 && discriminant >= 0) {
        speed = (a * left - std::sqrt(discriminant)) / 2.0;
        out.acceleration[i] = a;
        break;
      }
    }
    out.velocity[i] = std::clamp(speed, 1e-3, limits.velocity[i]);
  }
  return out;
}

}  // namespace KELMASDK

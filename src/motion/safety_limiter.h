// The safety limiter of the actuator targets: per actuator, the target sent may move at most at
// a velocity limit, change its velocity at most at an acceleration limit, and change by at most
// a jump limit from one cycle to the next. Where the targets asked for respect all three, they
// pass unchanged, bit for bit; where they do not, the target sent chases the one asked for as
// fast as the limits allow, braking so as to stop on it. Plain arithmetic, no clock and no
// allocation: the caller gives the time since the last cycle.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/wire_format.h"

namespace KELMASDK {

// The kinds of limit, in the order of the activation counts.
enum class SafetyCut : int { Velocity = 0, Acceleration = 1, Jump = 2 };
inline constexpr int kSafetyCutKinds = 3;

// Per actuator: range/s, range/s^2, range per cycle.
struct SafetyBounds {
  std::array<double, 6> velocity{};
  std::array<double, 6> acceleration{};
  std::array<double, 6> jump{};
};

// What one cycle cut: bit (kind * 6 + actuator) of `mask`, and per actuator how far the target
// sent lies from the one asked for.
struct SafetyCuts {
  uint32_t mask = 0;
  std::array<float, 6> size{};
  bool Any() const noexcept { return mask != 0; }
  bool Has(SafetyCut kind, int actuator) const noexcept {
    return (mask >> (static_cast<int>(kind) * 6 + actuator) & 1U) != 0;
  }
};

// A time step counts at least this and at most kMaxStepS: a late cycle counts as 50 ms (the
// seat has long reached the target sent before it).
inline constexpr double kMinStepS = 1e-4;
inline constexpr double kMaxStepS = 0.05;

class SafetyLimiter {
 public:
  // The targets sent last are `at`, at rest.
  void Reset(const ActuatorTargets& at) noexcept;

  // One cycle `stepS` seconds after the last: limits the first `actuators` of `targets` in
  // place. Values that are not finite are left alone and change nothing.
  SafetyCuts Apply(ActuatorTargets& targets, int actuators, double stepS,
                   const SafetyBounds& bounds) noexcept;

  // Follows targets sent without limiting them (the limiter off, origin mode), so that limiting
  // can begin at any cycle from there, at rest.
  void Follow(const ActuatorTargets& sent, int actuators) noexcept;

  // The targets sent last and their velocities.
  const std::array<double, 6>& Position() const noexcept { return position_; }
  const std::array<double, 6>& Velocity() const noexcept { return velocity_; }
  // True while the targets sent last differ from the ones asked for: the limiter wants a cycle
  // to go on even when nothing new is asked.
  bool Chasing() const noexcept { return chasing_; }

 private:
  std::array<double, 6> position_{};
  std::array<double, 6> velocity_{};
  std::array<double, 6> asked_{};
  bool chasing_ = false;
};

// The bounds under which the limiter brings targets from where they are (position, velocity)
// to `goal` within `timeS`: per actuator a velocity cap and the acceleration (the gentle
// kStopAcceleration where that is enough, else the actuator's limit), never above `limits`.
inline constexpr double kStopAcceleration = 4.0;
SafetyBounds ApproachBounds(const SafetyLimiter& limiter, const ActuatorTargets& goal,
                            int actuators, double timeS, const SafetyBounds& limits) noexcept;

}  // namespace KELMASDK

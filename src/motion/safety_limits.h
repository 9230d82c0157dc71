// The safety limiter's settings: the documented defaults of each model and the ranges a host or
// a profile may set.
#pragma once

#include "kelma.h"

namespace KELMASDK {

// Ranges of the settings (docs/safety.md).
inline constexpr float kMinSafetyVelocity = 0.05F;
inline constexpr float kMaxSafetyVelocity = 100.0F;
inline constexpr float kMinSafetyAcceleration = 0.5F;
inline constexpr float kMaxSafetyAcceleration = 100'000.0F;
inline constexpr float kMinSafetyJump = 0.001F;
inline constexpr float kMaxSafetyJump = 1.0F;
inline constexpr float kMinStopTime = 0.2F;
inline constexpr float kMaxStopTime = 10.0F;
inline constexpr float kDefaultStopTime = 1.5F;
// What the stop time must leave beyond a whole-range move under the limits: a cycle or so.
inline constexpr float kStopTimeMargin = 0.05F;

// The documented defaults of a model with 4 or 6 actuators, with KELMA_SAFETY_ON; false (and
// nothing written) for another number.
bool SafetyDefaults(int actuators, kelma_safety& out) noexcept;

// The name of the first field that is out of its range or not finite ("velocity[2]",
// "stopTime"), or null when every field may be used. The size must be checked by the caller.
// `flags` may hold KELMA_SAFETY_ON only.
const char* InvalidSafetyField(const kelma_safety& settings) noexcept;

// The least stop time that the limits of one actuator allow: a whole-range move from rest,
// braking first from the velocity limit, plus the margin.
float LeastStopTime(float velocity, float acceleration) noexcept;

}  // namespace KELMASDK

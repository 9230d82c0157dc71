// A seat owner's profile: how the host's pose inputs are shaped before the motion pipeline, and
// how each actuator's target is mapped after the mixing. Plain values; docs/profiles.md tells
// every key, its unit, range and default.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace KELMASDK::profile {

// The version this library reads and writes ("version" in the file).
inline constexpr int kProfileVersion = 1;

// The pose inputs in packet order: roll, pitch, yaw, heave, sway, surge.
inline constexpr std::size_t kPoseInputs = 6;
inline constexpr std::array<const char*, kPoseInputs> kPoseInputNames = {"roll",  "pitch", "yaw",
                                                                         "heave", "sway",  "surge"};

// The actuator outputs axis1 to axis6.
inline constexpr std::size_t kActuatorOutputs = 6;
inline constexpr std::array<const char*, kActuatorOutputs> kActuatorOutputNames = {
    "axis1", "axis2", "axis3", "axis4", "axis5", "axis6"};

// One pose input, applied in this order: invert, input limit, deadband, gain, smoothing, rate
// limit.
struct InputSettings {
  double gain = 1.0;          // 0 to 4: the scale after the deadband
  bool invert = false;        // the sign flipped
  double inputLimit = 1.0;    // 0.05 to 1: the host's value that maps to the full range
  double deadband = 0.0;      // 0 to 0.5: the part of the mapped range around 0 that gives 0
  double smoothingTau = 0.0;  // 0 to 5 s: the first-order time constant; 0 is off
  double rateLimit = 0.0;     // 0 to 100 per second: the most the value changes; 0 is off
  bool operator==(const InputSettings&) const = default;
};

// One actuator target (0 to 1), after the mixing: inverted about the middle, then mapped from
// 0 to 1 onto min to max.
struct OutputSettings {
  bool invert = false;
  double min = 0.0;  // 0 to 1, below max
  double max = 1.0;  // 0 to 1, above min
  bool operator==(const OutputSettings&) const = default;
};

// The motion cueing's parameters, with the names, units, ranges and defaults of kelma_cueing
// (docs/cueing.md). Workspace and channel gains in pose order roll, pitch, yaw, surge, sway,
// heave.
struct CueingSettings {
  std::array<double, 3> translationGain{0.15, 0.15, 1.0};
  std::array<double, 3> translationWn{2.5, 2.5, 2.5};
  std::array<double, 3> translationZeta{1.0, 1.0, 1.0};
  std::array<double, 3> translationWb{0.25, 0.25, 0.25};
  double tiltGain = 1.0;
  double tiltWn = 5.0;
  double tiltZeta = 1.0;
  double tiltRateLimit = 0.05235987755982988;  // 3 deg/s
  std::array<double, 3> rotationGain{1.0, 1.0, 1.0};
  std::array<double, 3> rotationWr{2.5, 2.5, 2.5};
  std::array<double, 6> workspace{
      0.2617993877991494, 0.2617993877991494, 0.2617993877991494, 0.10, 0.10, 0.10};
  std::array<double, 6> channelGain{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  // "mode": "classical" (0) or "perceived" (1), and the perceived mode's parameters.
  uint32_t mode = 0;
  double perceivedHorizon = 2.0;
  double perceivedDecay = 2.0;
  double perceivedEdgeShare = 0.9;
  double perceivedTiltEdgeTime = 0.3;
  std::array<double, 3> perceivedOnsetGain{0.1, 0.1, 1.0};
  std::array<double, 3> perceivedCentreWn{0.3, 0.3, 0.5};
  std::array<double, 3> perceivedEdgeAccel{1.0, 1.0, 1.0};
  double perceivedMaxAccel = 6.0;
  bool operator==(const CueingSettings&) const = default;
};

// The safety limiter's settings, with the names, units, ranges and defaults of kelma_safety
// (docs/safety.md): per actuator axis1 to axis6. Without `on` the section switches it on.
struct SafetySettings {
  bool on = true;
  std::array<double, 6> velocity{2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
  std::array<double, 6> acceleration{150.0, 150.0, 150.0, 150.0, 150.0, 150.0};
  std::array<double, 6> jump{0.05, 0.05, 0.05, 0.05, 0.05, 0.05};
  double stopTime = 1.5;
  bool operator==(const SafetySettings&) const = default;
};

struct Profile {
  std::array<InputSettings, kPoseInputs> inputs{};
  std::array<OutputSettings, kActuatorOutputs> outputs{};
  // Present when the file has a cueing section: applied when the profile becomes active.
  std::optional<CueingSettings> cueing;
  // Present when the file has a safety section: applied when the profile becomes active.
  std::optional<SafetySettings> safety;
  bool operator==(const Profile&) const = default;

  // True when the outputs are all at their defaults (the mixing's targets pass unchanged).
  bool OutputsUnchanged() const noexcept;
};

}  // namespace KELMASDK::profile

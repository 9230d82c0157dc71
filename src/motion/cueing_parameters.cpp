// The cueing parameters' defaults and ranges.
#include "motion/cueing_parameters.h"

#include <cmath>

namespace KELMASDK {
namespace {

constexpr float kDefaultAngle = static_cast<float>(15.0 * kPi / 180.0);
constexpr float kDefaultDisplacement = 0.10F;
// Fitted to a workspace of 0.10 m: a 1 m/s^2 step peaks at 0.1158 m per unit gain, so 0.15 keeps
// the 3 to 6 m/s^2 of a car's launches and corners inside it; heave (road bumps, short and
// fast) keeps the full gain.
constexpr float kDefaultTranslationGain[3] = {0.15F, 0.15F, 1.0F};
constexpr float kMaxGain = 100.0F;
constexpr float kMaxFrequency = 200.0F;
constexpr float kMaxZeta = 10.0F;
constexpr float kMaxTiltRate = 1.0F;
constexpr float kMaxAngle = static_cast<float>(kPi / 2.0);
constexpr float kMaxDisplacement = 1.0F;

// `low` itself allowed or not; `high` always allowed.
bool InRange(float value, float low, bool lowAllowed, float high) noexcept {
  if (!std::isfinite(value) || value > high) {
    return false;
  }
  return lowAllowed ? value >= low : value > low;
}

}  // namespace

kelma_cueing DefaultCueing() noexcept {
  kelma_cueing c{};
  c.size = sizeof(kelma_cueing);
  c.flags = 0;
  for (int i = 0; i < 3; ++i) {
    c.translationGain[i] = kDefaultTranslationGain[i];
    c.translationWn[i] = 2.5F;
    c.translationZeta[i] = 1.0F;
    c.translationWb[i] = 0.25F;
    c.rotationGain[i] = 1.0F;
    c.rotationWr[i] = 2.5F;
    c.workspace[i] = kDefaultAngle;
    c.workspace[i + 3] = kDefaultDisplacement;
  }
  c.tiltGain = 1.0F;
  c.tiltWn = 5.0F;
  c.tiltZeta = 1.0F;
  c.tiltRateLimit = static_cast<float>(3.0 * kPi / 180.0);
  for (float& gain : c.channelGain) {
    gain = 1.0F;
  }
  return c;
}

const char* InvalidCueingField(const kelma_cueing& c) noexcept {
  if (c.flags != 0) {
    return "flags";
  }
  for (int i = 0; i < 3; ++i) {
    if (!InRange(c.translationGain[i], 0.0F, true, kMaxGain)) {
      return "translationGain";
    }
    if (!InRange(c.translationWn[i], 0.0F, false, kMaxFrequency)) {
      return "translationWn";
    }
    if (!InRange(c.translationZeta[i], 0.0F, false, kMaxZeta)) {
      return "translationZeta";
    }
    if (!InRange(c.translationWb[i], 0.0F, false, kMaxFrequency)) {
      return "translationWb";
    }
  }
  if (!InRange(c.tiltGain, 0.0F, true, kMaxGain)) {
    return "tiltGain";
  }
  if (!InRange(c.tiltWn, 0.0F, false, kMaxFrequency)) {
    return "tiltWn";
  }
  if (!InRange(c.tiltZeta, 0.0F, false, kMaxZeta)) {
    return "tiltZeta";
  }
  if (!InRange(c.tiltRateLimit, 0.0F, false, kMaxTiltRate)) {
    return "tiltRateLimit";
  }
  for (int i = 0; i < 3; ++i) {
    if (!InRange(c.rotationGain[i], 0.0F, true, kMaxGain)) {
      return "rotationGain";
    }
    if (!InRange(c.rotationWr[i], 0.0F, false, kMaxFrequency)) {
      return "rotationWr";
    }
    if (!InRange(c.workspace[i], 0.0F, false, kMaxAngle) ||
        !InRange(c.workspace[i + 3], 0.0F, false, kMaxDisplacement)) {
      return "workspace";
    }
  }
  for (const float gain : c.channelGain) {
    if (!InRange(gain, 0.0F, true, kMaxGain)) {
      return "channelGain";
    }
  }
  return nullptr;
}

}  // namespace KELMASDK

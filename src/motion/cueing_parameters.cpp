// The cueing parameters' defaults and ranges.
#include "motion/cueing_parameters.h"

#include <cmath>
#include <cstring>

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
constexpr float kMinHorizon = 0.05F;
constexpr float kMaxHorizon = 10.0F;
constexpr float kMaxEdgeTime = 10.0F;
constexpr float kMaxDecay = 1000.0F;
constexpr float kMaxCentreWn = 50.0F;
constexpr float kMaxEdgeAccel = 50.0F;
constexpr float kMaxAccel = 100.0F;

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
  c.mode = KELMA_CUEING_CLASSICAL;
  c.perceivedHorizon = 2.0F;
  c.perceivedDecay = 2.0F;
  c.perceivedEdgeShare = 0.9F;
  c.perceivedTiltEdgeTime = 0.3F;
  for (int i = 0; i < 3; ++i) {
    c.perceivedOnsetGain[i] = i == 2 ? 1.0F : 0.1F;
    c.perceivedCentreWn[i] = i == 2 ? 0.5F : 0.3F;
    c.perceivedEdgeAccel[i] = 1.0F;
  }
  c.perceivedMaxAccel = 6.0F;
  return c;
}

bool CueingIn(const kelma_cueing* from, const kelma_cueing& rest, kelma_cueing& out) noexcept {
  if (from == nullptr) {
    return false;
  }
  uint32_t size = 0;
  std::memcpy(&size, from, sizeof(size));
  if (size != sizeof(kelma_cueing) && size != KELMA_CUEING_SIZE_1) {
    return false;
  }
  // Only the caller's own bytes are read: a first-layout struct ends at KELMA_CUEING_SIZE_1.
  out = rest;
  std::memcpy(&out, from, size);
  out.size = sizeof(kelma_cueing);
  return true;
}

bool CueingOut(const kelma_cueing& from, kelma_cueing* to) noexcept {
  if (to == nullptr) {
    return false;
  }
  uint32_t size = 0;
  std::memcpy(&size, to, sizeof(size));
  if (size != sizeof(kelma_cueing) && size != KELMA_CUEING_SIZE_1) {
    return false;
  }
  std::memcpy(to, &from, size);
  std::memcpy(to, &size, sizeof(size));
  return true;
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
  if (c.mode != KELMA_CUEING_CLASSICAL && c.mode != KELMA_CUEING_PERCEIVED) {
    return "mode";
  }
  if (!InRange(c.perceivedHorizon, kMinHorizon, true, kMaxHorizon)) {
    return "perceivedHorizon";
  }
  if (!InRange(c.perceivedDecay, 0.0F, false, kMaxDecay)) {
    return "perceivedDecay";
  }
  if (!InRange(c.perceivedEdgeShare, 0.0F, false, 1.0F)) {
    return "perceivedEdgeShare";
  }
  if (!InRange(c.perceivedTiltEdgeTime, 0.0F, false, kMaxEdgeTime)) {
    return "perceivedTiltEdgeTime";
  }
  for (int i = 0; i < 3; ++i) {
    if (!InRange(c.perceivedOnsetGain[i], 0.0F, true, kMaxGain)) {
      return "perceivedOnsetGain";
    }
    if (!InRange(c.perceivedCentreWn[i], 0.0F, false, kMaxCentreWn)) {
      return "perceivedCentreWn";
    }
    if (!InRange(c.perceivedEdgeAccel[i], 0.0F, false, kMaxEdgeAccel)) {
      return "perceivedEdgeAccel";
    }
  }
  if (!InRange(c.perceivedMaxAccel, 0.0F, false, kMaxAccel)) {
    return "perceivedMaxAccel";
  }
  return nullptr;
}

}  // namespace KELMASDK

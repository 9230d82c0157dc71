// EA SPORTS F1 24 / F1 25 UDP telemetry (the games' published UDP layout): little-endian,
// packed. The car's local frame is X right, Y up, Z forward, as the world's (left-handed).
#include <cmath>

#include "bytes.h"
#include "kelma_games.h"

namespace kelma_games {

using namespace detail;

namespace {

constexpr std::size_t kHeader = 29;
constexpr std::size_t kCars = 22;
constexpr std::size_t kCarMotion = 60;
constexpr std::size_t kMotion = kHeader + kCars * kCarMotion;  // 1349
constexpr std::size_t kMotionEx2024 = 237;
constexpr std::size_t kMotionEx2025 = 273;
constexpr std::size_t kSessionPausedAt = 43;
constexpr uint8_t kMotionId = 0, kSessionId = 1, kMotionExId = 13;

}  // namespace

Outcome DecodeF1(const void* data, std::size_t size, F1State& state, kelma_telemetry& out,
                 Extras* extras) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < kHeader) {
    return Outcome::kTooShort;
  }
  const uint16_t format = U16(p, 0);
  if (format != 2024 && format != 2025) {
    return Outcome::kWrongVersion;
  }
  const uint8_t id = p[6];
  const uint8_t player = p[27];
  if (id == kSessionId) {
    if (size <= kSessionPausedAt) {
      return Outcome::kTooShort;
    }
    state.gamePaused = p[kSessionPausedAt];
    state.hasSession = true;
    return Outcome::kNoMotion;
  }
  if (id == kMotionExId) {
    const std::size_t expected = format == 2024 ? kMotionEx2024 : kMotionEx2025;
    if (size < expected) {
      return Outcome::kTooShort;
    }
    if (size != expected) {
      return Outcome::kWrongSize;
    }
    const float vx = F32(p, 161), vy = F32(p, 165), vz = F32(p, 169);
    const float wx = F32(p, 173), wy = F32(p, 177), wz = F32(p, 181);
    if (!Finite({vx, vy, vz, wx, wy, wz}) || std::fabs(wx) > 100.0f || std::fabs(wy) > 100.0f ||
        std::fabs(wz) > 100.0f) {
      return Outcome::kBadValue;
    }
    // Left-hand rule about right, up, forward, as Forza's.
    state.rateRoll = -wz;
    state.ratePitch = wx;
    state.rateYaw = -wy;
    state.hasRates = true;
    if (extras != nullptr) {
      extras->speed = std::sqrt(vx * vx + vy * vy + vz * vz);
      extras->hasSpeed = true;
    }
    return Outcome::kNoMotion;
  }
  if (id != kMotionId) {
    return Outcome::kNoMotion;
  }
  if (size < kMotion) {
    return Outcome::kTooShort;
  }
  if (size != kMotion) {
    return Outcome::kWrongSize;
  }
  if (player >= kCars) {
    return Outcome::kNoMotion;  // 255: a spectator, no car of the player's
  }
  if (state.hasSession && state.gamePaused != 0) {
    return Outcome::kPaused;
  }
  const std::size_t car = kHeader + player * kCarMotion;
  const float lateral = F32(p, car + 36), longitudinal = F32(p, car + 40),
              vertical = F32(p, car + 44);
  const float pitch = F32(p, car + 52), roll = F32(p, car + 56);
  kelma_telemetry t = Blank();
  t.accelX = longitudinal * kGravity;
  t.accelY = -lateral * kGravity;
  t.accelZ = vertical * kGravity;
  if (state.hasRates) {
    t.rateRoll = state.rateRoll;
    t.ratePitch = state.ratePitch;
    t.rateYaw = state.rateYaw;
  }
  t.attitudeRoll = -roll;
  t.attitudePitch = pitch;
  if (!WithinLimits(t)) {
    return Outcome::kBadValue;
  }
  out = t;
  return Outcome::kDriving;
}

}  // namespace kelma_games

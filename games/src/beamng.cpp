// BeamNG.drive's MotionSim and OutGauge UDP protocols (BeamNG documentation, "Protocols"). The
// vehicle frame is X right, Y forward, Z up (right-handed); angles and rates in rad, rad/s.
#include <cmath>
#include <cstring>

#include "bytes.h"
#include "kelma_games.h"

namespace kelma_games {

using namespace detail;

namespace {

constexpr std::size_t kMotionSim = 4 + 21 * 4;  // 88
constexpr std::size_t kOutGauge = 92;
constexpr std::size_t kOutGaugeWithId = 96;

}  // namespace

Outcome DecodeBeamNG(const void* data, std::size_t size, kelma_telemetry& out, Extras* extras) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < 4) {
    return Outcome::kTooShort;
  }
  if (std::memcmp(p, "BNG1", 4) != 0) {
    return size == kOutGauge || size == kOutGaugeWithId ? DecodeOutGauge(data, size, extras)
                                                        : Outcome::kWrongMagic;
  }
  if (size < kMotionSim) {
    return Outcome::kTooShort;
  }
  if (size != kMotionSim) {
    return Outcome::kWrongSize;
  }
  auto f = [p](int i) { return F32(p, 4 + static_cast<std::size_t>(i) * 4); };
  const float vx = f(3), vy = f(4), vz = f(5);
  kelma_telemetry t = Blank();
  t.accelX = f(7);
  t.accelY = -f(6);
  t.accelZ = f(8);
  // The game sends its roll (and yaw) angle negated but their rates as they are: the roll angle
  // is turned back so that it agrees with the roll rate. Pitch: right-hand about X (right),
  // nose up.
  t.attitudeRoll = -f(12);
  t.attitudePitch = -f(13);
  t.rateRoll = f(15);
  t.ratePitch = -f(16);
  t.rateYaw = f(17);
  if (!WithinLimits(t) || !Finite({vx, vy, vz})) {
    return Outcome::kBadValue;
  }
  out = t;
  if (extras != nullptr) {
    extras->speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    extras->hasSpeed = true;
  }
  return Outcome::kDriving;
}

Outcome DecodeOutGauge(const void* data, std::size_t size, Extras* extras) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < kOutGauge) {
    return Outcome::kTooShort;
  }
  if (size != kOutGauge && size != kOutGaugeWithId) {
    return Outcome::kWrongSize;
  }
  const float speed = F32(p, 12);
  if (!std::isfinite(speed)) {
    return Outcome::kBadValue;
  }
  if (extras != nullptr) {
    extras->speed = speed;
    extras->hasSpeed = true;
  }
  return Outcome::kNoMotion;
}

}  // namespace kelma_games

// Forza "Data Out" (Turn 10's Data Out documentation): little-endian; the car's local frame is
// X right, Y up, Z forward (a left-handed frame, rotations by the left-hand rule).
#include "bytes.h"
#include "kelma_games.h"

namespace kelma_games {

using namespace detail;

namespace {

constexpr std::size_t kSled = 232;
constexpr std::size_t kDash = 311;            // Forza Motorsport 7
constexpr std::size_t kDashMotorsport = 331;  // Forza Motorsport (2023): tyre wear, track
constexpr std::size_t kHorizon = 324;         // Forza Horizon 4 / 5 / 6: 12 bytes after the Sled

}  // namespace

Outcome DecodeForza(const void* data, std::size_t size, kelma_telemetry& out, Extras* extras) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < kSled) {
    return Outcome::kTooShort;
  }
  if (size != kSled && size != kDash && size != kDashMotorsport && size != kHorizon) {
    return Outcome::kWrongSize;
  }
  if (S32(p, 0) == 0) {
    return Outcome::kPaused;  // IsRaceOn: 0 in menus and while the race is stopped
  }
  const float ax = F32(p, 20), ay = F32(p, 24), az = F32(p, 28);  // right, up, forward
  const float wx = F32(p, 44), wy = F32(p, 48), wz = F32(p, 52);  // pitch, yaw, roll
  const float pitch = F32(p, 60), roll = F32(p, 64);
  kelma_telemetry t = Blank();
  t.accelX = az;
  t.accelY = -ax;
  t.accelZ = ay;
  // Left-hand rule about right, up, forward: nose down, turning right, left side down positive.
  t.rateRoll = -wz;
  t.ratePitch = wx;
  t.rateYaw = -wy;
  t.attitudeRoll = -roll;
  t.attitudePitch = pitch;
  if (!WithinLimits(t)) {
    return Outcome::kBadValue;
  }
  out = t;
  if (extras != nullptr && size != kSled) {
    const float speed = F32(p, size == kHorizon ? 256 : 244);
    if (std::isfinite(speed)) {
      extras->speed = speed;
      extras->hasSpeed = true;
    }
  }
  return Outcome::kDriving;
}

}  // namespace kelma_games

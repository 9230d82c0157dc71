// X-Plane's UDP "DATA" output (X-Plane's "Data Output" screen and its UDP reference): "DATA", one
// byte, then rows of an int index and eight floats. The body axes are the aircraft's (forward,
// right, down); g-loads hold gravity and are turned into acceleration with the attitude.
#include <cmath>
#include <cstring>

#include "bytes.h"
#include "kelma_games.h"

namespace kelma_games {

using namespace detail;

namespace {

constexpr std::size_t kPrologue = 5;
constexpr std::size_t kRow = 36;
constexpr int32_t kLoads = 4;      // Mach, VVI, g-load: normal, axial, side in columns 4 to 6
constexpr int32_t kRates = 16;     // angular velocities: Q, P, R in rad/s
constexpr int32_t kAttitude = 17;  // pitch, roll, true heading, magnetic heading in degrees
constexpr double kDegree = 3.14159265358979323846 / 180.0;

}  // namespace

Outcome DecodeXPlane(const void* data, std::size_t size, kelma_telemetry& out, Extras* extras) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size < kPrologue + kRow) {
    return size >= 4 && std::memcmp(p, "DATA", 4) != 0 ? Outcome::kWrongMagic : Outcome::kTooShort;
  }
  if (std::memcmp(p, "DATA", 4) != 0) {
    return Outcome::kWrongMagic;
  }
  if ((size - kPrologue) % kRow != 0) {
    return Outcome::kWrongSize;
  }
  const unsigned char* loads = nullptr;
  const unsigned char* rates = nullptr;
  const unsigned char* attitude = nullptr;
  for (std::size_t at = kPrologue; at < size; at += kRow) {
    const int32_t index = S32(p, at);
    const unsigned char* row = p + at + 4;
    if (index == kLoads) {
      loads = row;
    } else if (index == kRates) {
      rates = row;
    } else if (index == kAttitude) {
      attitude = row;
    }
  }
  if (loads == nullptr || rates == nullptr || attitude == nullptr) {
    return Outcome::kNoMotion;
  }
  const float normal = F32(loads, 16), axial = F32(loads, 20), side = F32(loads, 24);
  const float q = F32(rates, 0), pr = F32(rates, 4), r = F32(rates, 8);
  const float pitchDeg = F32(attitude, 0), rollDeg = F32(attitude, 4);
  if (!Finite({normal, axial, side, q, pr, r, pitchDeg, rollDeg}) || std::fabs(pitchDeg) > 180.0f ||
      std::fabs(rollDeg) > 180.0f) {
    return Outcome::kBadValue;
  }
  const double theta = pitchDeg * kDegree, phi = rollDeg * kDegree;
  // The world's up in the body's forward, left, up axes (theta: nose up, phi: right wing down).
  const double up[3] = {std::sin(theta), std::sin(phi) * std::cos(theta),
                        std::cos(phi) * std::cos(theta)};
  // The load felt (specific force), forward, left, up, in m/s^2; acceleration = load - gravity's.
  const double load[3] = {axial * kGravity, -side * kGravity, normal * kGravity};
  kelma_telemetry t = Blank();
  t.accelX = ToFloat(load[0] - kGravity * up[0]);
  t.accelY = ToFloat(load[1] - kGravity * up[1]);
  t.accelZ = ToFloat(load[2] - kGravity * up[2]);
  t.rateRoll = pr;   // P: right wing down
  t.ratePitch = -q;  // Q: nose up
  t.rateYaw = -r;    // R: nose right
  t.attitudeRoll = static_cast<float>(phi);
  t.attitudePitch = static_cast<float>(-theta);
  if (!WithinLimits(t)) {
    return Outcome::kBadValue;
  }
  out = t;
  (void)extras;
  return Outcome::kDriving;
}

}  // namespace kelma_games

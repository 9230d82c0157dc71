// Live for Speed OutSim (LFS docs/OutSimPack.txt): the world's X and Y on the ground, Z up
// (right-handed); the car's own axes are X right, Y forward, Z up. Angular velocity,
// acceleration and velocity come in the world frame and are turned into the car's by its
// heading, pitch and roll (each anticlockwise about Z, X and Y: the right-hand rule).
#include <cmath>
#include <cstring>
#include <utility>

#include "bytes.h"
#include "kelma_games.h"

namespace kelma_games {

using namespace detail;

namespace {

constexpr std::size_t kMain = 60;
constexpr std::size_t kBasic = 4 + kMain;  // 64; 68 with an OutSim ID

struct Axes {
  double right[3], forward[3], up[3];
};

// The car's axes in the world: Rz(heading) Rx(pitch) Ry(roll) applied to X, Y and Z.
Axes AxesOf(double heading, double pitch, double roll) {
  const double ch = std::cos(heading), sh = std::sin(heading);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double cr = std::cos(roll), sr = std::sin(roll);
  // Rx(p) Ry(r) first, then Rz(h).
  const double m[3][3] = {{cr, 0, sr}, {sp * sr, cp, -sp * cr}, {-cp * sr, sp, cp * cr}};
  Axes a{};
  for (int col = 0; col < 3; ++col) {
    const double x = m[0][col], y = m[1][col], z = m[2][col];
    double* axis = col == 0 ? a.right : (col == 1 ? a.forward : a.up);
    axis[0] = ch * x - sh * y;
    axis[1] = sh * x + ch * y;
    axis[2] = z;
  }
  return a;
}

double Dot(const double a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Outcome DecodeMain(const unsigned char* p, kelma_telemetry& out, Extras* extras) {
  const float w[3] = {F32(p, 0), F32(p, 4), F32(p, 8)};
  const float heading = F32(p, 12), pitch = F32(p, 16), roll = F32(p, 20);
  const float a[3] = {F32(p, 24), F32(p, 28), F32(p, 32)};
  const float v[3] = {F32(p, 36), F32(p, 40), F32(p, 44)};
  if (!Finite({w[0], w[1], w[2], heading, pitch, roll, a[0], a[1], a[2], v[0], v[1], v[2]})) {
    return Outcome::kBadValue;
  }
  const Axes axes = AxesOf(heading, pitch, roll);
  kelma_telemetry t = Blank();
  t.accelX = ToFloat(Dot(axes.forward, a));
  t.accelY = ToFloat(-Dot(axes.right, a));
  t.accelZ = ToFloat(Dot(axes.up, a));
  t.rateRoll = ToFloat(Dot(axes.forward, w));
  t.ratePitch = ToFloat(-Dot(axes.right, w));
  t.rateYaw = ToFloat(Dot(axes.up, w));
  t.attitudeRoll = roll;     // right-hand about forward: the right side down
  t.attitudePitch = -pitch;  // right-hand about right: the nose up
  if (!WithinLimits(t)) {
    return Outcome::kBadValue;
  }
  out = t;
  if (extras != nullptr) {
    extras->speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    extras->hasSpeed = true;
  }
  return Outcome::kDriving;
}

}  // namespace

std::size_t OutSimSize(uint32_t opts) {
  std::size_t size = 0;
  const std::pair<uint32_t, std::size_t> parts[] = {
      {kOutSimHeader, 4},   {kOutSimId, 4},          {kOutSimTime, 4},
      {kOutSimMain, kMain}, {kOutSimInputs, 20},     {kOutSimDrive, 12},
      {kOutSimDistance, 8}, {kOutSimWheels, 4 * 40}, {kOutSimExtra1, 8}};
  for (const auto& [flag, bytes] : parts) {
    if ((opts & flag) != 0) {
      size += bytes;
    }
  }
  return size;
}

Outcome DecodeOutSim(const void* data, std::size_t size, uint32_t opts, kelma_telemetry& out,
                     Extras* extras) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (opts == 0) {
    if (size < kBasic) {
      return Outcome::kTooShort;
    }
    if (size != kBasic && size != kBasic + 4) {
      return Outcome::kWrongSize;
    }
    return DecodeMain(p + 4, out, extras);
  }
  if ((opts & kOutSimMain) == 0) {
    return Outcome::kNoMotion;
  }
  const std::size_t expected = OutSimSize(opts);
  if (size < expected) {
    return Outcome::kTooShort;
  }
  if (size != expected) {
    return Outcome::kWrongSize;
  }
  std::size_t at = 0;
  if ((opts & kOutSimHeader) != 0) {
    if (std::memcmp(p, "LFST", 4) != 0) {
      return Outcome::kWrongMagic;
    }
    at += 4;
  }
  at += (opts & kOutSimId) != 0 ? 4 : 0;
  at += (opts & kOutSimTime) != 0 ? 4 : 0;
  return DecodeMain(p + at, out, extras);
}

}  // namespace kelma_games

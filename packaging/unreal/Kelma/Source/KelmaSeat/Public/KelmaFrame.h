// Unreal's frame into kelma's: plain arithmetic, no engine type, so that it is checked on its own.
//
// Unreal: X forward, Y right, Z up (left-handed), centimetres; its physics' angular velocity is
// a vector in that frame whose cross products are taken as usual, so +Z turns the nose towards
// +Y (right), +X lowers the left side (rolls left) and +Y lowers the nose.
// kelma (kelma_telemetry): x forward, y left, z up (right-handed), metres; rates right-hand about
// x, y, z (+z turns left, +x lowers the right side, +y lowers the nose).
//
// A position-like vector keeps X and Z and turns Y around: (x, -y, z) / 100 for centimetres.
// An angular velocity is an axial vector: under the mirror of Y it gains the determinant's sign,
// (-x, y, -z).
#pragma once

#include <algorithm>
#include <cmath>

namespace KelmaFrame {

struct Vector {
  double X = 0.0, Y = 0.0, Z = 0.0;
};

// A linear vector of Unreal's (cm, cm/s, cm/s^2) in kelma's axes and metres.
inline Vector LinearToKelma(const Vector& unreal) {
  return {unreal.X / 100.0, -unreal.Y / 100.0, unreal.Z / 100.0};
}

// An angular velocity of Unreal's physics (rad/s) in kelma's axes.
inline Vector AngularToKelma(const Vector& unreal) { return {-unreal.X, unreal.Y, -unreal.Z}; }

// The unit quaternion's inverse rotation of a vector (world into the body's frame), in Unreal's
// convention: q = (x, y, z, w) rotates v as q v q*.
inline Vector Unrotate(double qx, double qy, double qz, double qw, const Vector& v) {
  // t = 2 (q.xyz x v) with q conjugated, then v + w t + q.xyz x t.
  const double x = -qx, y = -qy, z = -qz;
  const double tx = 2.0 * (y * v.Z - z * v.Y);
  const double ty = 2.0 * (z * v.X - x * v.Z);
  const double tz = 2.0 * (x * v.Y - y * v.X);
  return {v.X + qw * tx + (y * tz - z * ty), v.Y + qw * ty + (z * tx - x * tz),
          v.Z + qw * tz + (x * ty - y * tx)};
}

// The body's attitude in kelma's terms (rad) from its forward and right unit vectors in Unreal's
// world (Z up): pitch positive nose down, roll positive right side down.
struct Attitude {
  double Roll = 0.0, Pitch = 0.0;
};
inline Attitude AttitudeOf(const Vector& forward, const Vector& right, const Vector& up) {
  return {std::atan2(-right.Z, up.Z), -std::asin(std::clamp(forward.Z, -1.0, 1.0))};
}

}  // namespace KelmaFrame

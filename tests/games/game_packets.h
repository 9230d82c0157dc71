// Each game's datagram as the game sends it, built from its published layout (docs/games.md names
// the documents): the offsets and frames are written here from those documents, field by field.
#pragma once

#include <cmath>
#include <cstdint>

#include "packet_builder.h"

namespace kelma_games_test {

inline constexpr double kG = 9.80665;

// Forza Data Out, in the car's frame of the documentation: X right, Y up, Z forward; angular
// velocity X pitch, Y yaw, Z roll (left-hand rule).
struct ForzaFields {
  int32_t isRaceOn = 1;
  float accel[3] = {0, 0, 0};    // right, up, forward
  float angular[3] = {0, 0, 0};  // about right, up, forward
  float yaw = 0, pitch = 0, roll = 0;
  float speed = 0;
};
inline Packet ForzaPacket(const ForzaFields& f, std::size_t size = 311) {
  Packet p(size);
  p.S32(0, f.isRaceOn).U32(4, 123456).F32(8, 8000).F32(12, 800).F32(16, 3000);
  p.F32(20, f.accel[0]).F32(24, f.accel[1]).F32(28, f.accel[2]);
  p.F32(32, 0).F32(36, 0).F32(40, f.speed);  // velocity
  p.F32(44, f.angular[0]).F32(48, f.angular[1]).F32(52, f.angular[2]);
  p.F32(56, f.yaw).F32(60, f.pitch).F32(64, f.roll);
  if (size == 311 || size == 331) {
    p.F32(244, f.speed);  // Dash: PositionX..Z at 232, Speed at 244
  } else if (size == 324) {
    p.F32(256, f.speed);  // Horizon: 12 bytes more after the Sled part
  }
  return p;
}

// F1 24 / 25: the 29-byte header, the motion packet's CarMotionData of the player (60 bytes of 22
// cars), the extended motion packet and the session packet's gamePaused.
inline void F1Header(Packet& p, uint16_t format, uint8_t id, uint8_t player) {
  p.U16(0, format).U8(2, static_cast<uint8_t>(format % 100)).U8(3, 1).U8(4, 5).U8(5, 1).U8(6, id);
  p.U32(7, 0x89abcdef).U32(11, 0x01234567).F32(15, 12.5f).U32(19, 900).U32(23, 901);
  p.U8(27, player).U8(28, 255);
}
struct F1Motion {
  float gLateral = 0, gLongitudinal = 0, gVertical = 0;
  float yaw = 0, pitch = 0, roll = 0;
};
inline Packet F1MotionPacket(const F1Motion& m, uint16_t format = 2025, uint8_t player = 3) {
  Packet p(29 + 22 * 60);
  F1Header(p, format, 0, player);
  for (int car = 0; car < 22; ++car) {
    const std::size_t at = 29 + 60 * car;
    // Every other car drives differently: only the player's may be read.
    const float other = car == player ? 1.0f : -7.0f;
    p.F32(at + 36, car == player ? m.gLateral : other)
        .F32(at + 40, car == player ? m.gLongitudinal : other);
    p.F32(at + 44, car == player ? m.gVertical : other);
    p.F32(at + 48, m.yaw)
        .F32(at + 52, car == player ? m.pitch : 0.3f)
        .F32(at + 56, car == player ? m.roll : 0.3f);
    p.S16(at + 24, 32767).S16(at + 30, 32767);  // forward and right directions
  }
  return p;
}
// angularVelocity X, Y, Z of the car's local frame (X right, Y up, Z forward, left-handed).
inline Packet F1MotionExPacket(float wx, float wy, float wz, uint16_t format = 2025,
                               float forwardSpeed = 0) {
  Packet p(format == 2024 ? 237 : 273);
  F1Header(p, format, 13, 3);
  p.F32(157, 0.3f);                                  // heightOfCOGAboveGround
  p.F32(161, 0).F32(165, 0).F32(169, forwardSpeed);  // localVelocity
  p.F32(173, wx).F32(177, wy).F32(181, wz);          // angularVelocity
  p.F32(185, 1.0f).F32(189, 2.0f).F32(193, 3.0f);    // angularAcceleration
  return p;
}
inline Packet F1SessionPacket(uint8_t paused, uint16_t format = 2025) {
  Packet p(format == 2024 ? 753 : 753);
  F1Header(p, format, 1, 3);
  p.U8(43, paused);  // gamePaused
  return p;
}

// DiRT "extradata" 3: 66 floats; 0 run time, 7 speed, 11-13 roll vector (right), 14-16 pitch
// vector (forward), 34 lateral and 35 longitudinal g. The world is Y up, X right, Z forward at a
// heading of 0 (left-handed).
struct DirtFields {
  float time = 0;
  float heading = 0;  // rad, to the left
  float pitch = 0;    // rad, nose up
  float roll = 0;     // rad, right side down
  float gLateral = 0, gLongitudinal = 0;
  float speed = 0;
};
inline Packet DirtPacket(const DirtFields& d) {
  Packet p(66 * 4);
  const double h = d.heading, th = d.pitch, ph = d.roll;
  // Forward at heading h (turned to the left, -X), pitched up by th.
  const double fwd[3] = {-std::sin(h) * std::cos(th), std::sin(th), std::cos(h) * std::cos(th)};
  // Right, rolled down by ph about the forward axis (pitch taken as small here).
  const double flatRight[3] = {std::cos(h), 0.0, std::sin(h)};
  const double right[3] = {flatRight[0] * std::cos(ph), -std::sin(ph), flatRight[2] * std::cos(ph)};
  p.F32(0, d.time).F32(4, d.time).F32(7 * 4, d.speed);
  for (int i = 0; i < 3; ++i) {
    p.F32((11 + i) * 4, static_cast<float>(right[i]));
    p.F32((14 + i) * 4, static_cast<float>(fwd[i]));
  }
  p.F32(34 * 4, d.gLateral).F32(35 * 4, d.gLongitudinal);
  p.F32(33 * 4, 3).F32(37 * 4, 500);  // gear, engine rate
  return p;
}

// BeamNG MotionSim: "BNG1" and 21 floats: position, velocity, acceleration, up vector, roll /
// pitch / yaw angle (roll and yaw sent negated), their rates and accelerations; vehicle X right,
// Y forward, Z up; the acceleration without gravity.
struct BeamFields {
  float accel[3] = {0, 0, 0};  // right, forward, up
  float angle[3] = {0, 0, 0};  // roll, pitch, yaw
  float rate[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
};
inline Packet BeamPacket(const BeamFields& b) {
  Packet p(88);
  p.Text(0, "BNG1");
  for (int i = 0; i < 3; ++i) {
    p.F32(4 + 4 * i, 100.0f + i);  // position
    p.F32(16 + 4 * i, b.velocity[i]);
    p.F32(28 + 4 * i, b.accel[i]);
    p.F32(52 + 4 * i, b.angle[i]);
    p.F32(64 + 4 * i, b.rate[i]);
    p.F32(76 + 4 * i, 0.5f);  // angular acceleration
  }
  p.F32(40, 0).F32(44, 0).F32(48, 1);  // up vector
  return p;
}
inline Packet OutGaugePacket(float speed) {
  Packet p(92);
  p.Text(4, "beam").U8(10, 3).F32(12, speed).F32(16, 3000);
  return p;
}

// Live for Speed OutSim main part: angular velocity, heading, pitch, roll, acceleration,
// velocity (world: X, Y on the ground, Z up), position (int, 1 m = 65536).
struct LfsFields {
  float angular[3] = {0, 0, 0};
  float heading = 0, pitch = 0, roll = 0;
  float accel[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
};
inline void LfsMain(Packet& p, std::size_t at, const LfsFields& l) {
  for (int i = 0; i < 3; ++i) {
    p.F32(at + 4 * i, l.angular[i]);
    p.F32(at + 24 + 4 * i, l.accel[i]);
    p.F32(at + 36 + 4 * i, l.velocity[i]);
    p.S32(at + 48 + 4 * i, 65536 * (10 + i));
  }
  p.F32(at + 12, l.heading).F32(at + 16, l.pitch).F32(at + 20, l.roll);
}
inline Packet LfsBasicPacket(const LfsFields& l, bool withId = false) {
  Packet p(withId ? 68 : 64);
  p.U32(0, 5000);
  LfsMain(p, 4, l);
  if (withId) {
    p.S32(64, 7);
  }
  return p;
}
// OutSim Opts 1ff: "LFST", ID, time, main, inputs, drive, distance, 4 wheels, extra: 280 bytes.
inline Packet LfsPack2Packet(const LfsFields& l) {
  Packet p(280);
  p.Text(0, "LFST").S32(4, 7).U32(8, 5000);
  LfsMain(p, 12, l);
  p.F32(72, 0.8f);  // throttle
  return p;
}

// X-Plane DATA: "DATA", one byte, then rows of an int index and 8 floats.
struct XPlaneFields {
  float gNormal = 1, gAxial = 0, gSide = 0;
  float q = 0, p = 0, r = 0;  // rad/s: pitch (nose up), roll (right wing down), yaw (nose right)
  float pitchDeg = 0, rollDeg = 0, headingDeg = 90;
};
inline Packet XPlanePacket(const XPlaneFields& x, bool withOtherRow = true) {
  const int rows = withOtherRow ? 4 : 3;
  Packet p(5 + 36 * rows);
  p.Text(0, "DATA").U8(4, '*');
  std::size_t at = 5;
  auto row = [&](int32_t index, std::initializer_list<float> values) {
    p.S32(at, index);
    int i = 0;
    for (float v : values) {
      p.F32(at + 4 + 4 * i++, v);
    }
    at += 36;
  };
  if (withOtherRow) {
    row(3, {120, 121, 122, 123, -999, 124, 125, 126});  // speeds
  }
  row(17, {x.pitchDeg, x.rollDeg, x.headingDeg, x.headingDeg - 2, -999, -999, -999, -999});
  row(4, {0.2f, -999, 500, -999, x.gNormal, x.gAxial, x.gSide, -999});
  row(16, {x.q, x.p, x.r, -999, -999, -999, -999, -999});
  return p;
}

}  // namespace kelma_games_test

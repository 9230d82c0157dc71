// Each decoder on packets built from the game's published layout: every used field decoded to
// kelma's frame (x forward, y left, z up; gravity removed; right-handed rates) within 1e-6
// relative, and the physics of a drive: standing still reads 0, a launch +accelX, braking
// -accelX, a left turn +accelY and +rateYaw. Then each game's own pause flag.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game_packets.h"
#include "kelma_games.h"

namespace kelma_games_test {
namespace {

using kelma_games::Decoder;
using kelma_games::Game;
using kelma_games::Outcome;

constexpr double kPi = 3.14159265358979323846;

struct Expected {
  double ax, ay, az, rr, rp, ry, roll, pitch;
};

void ExpectNear(const kelma_telemetry& t, const Expected& e) {
  const double got[] = {t.accelX,    t.accelY,  t.accelZ,       t.rateRoll,
                        t.ratePitch, t.rateYaw, t.attitudeRoll, t.attitudePitch};
  const double want[] = {e.ax, e.ay, e.az, e.rr, e.rp, e.ry, e.roll, e.pitch};
  const char* names[] = {"accelX",    "accelY",  "accelZ",       "rateRoll",
                         "ratePitch", "rateYaw", "attitudeRoll", "attitudePitch"};
  for (int i = 0; i < 8; ++i) {
    // 1e-6 relative, with a floor for values near 0 (float's own rounding of the inputs).
    EXPECT_NEAR(got[i], want[i], 1e-6 * std::fabs(want[i]) + 2e-6) << names[i];
  }
  EXPECT_EQ(t.size, sizeof(kelma_telemetry));
  EXPECT_EQ(t.flags, 0u);
}

kelma_telemetry Decode(Game game, const Packet& p, Outcome want = Outcome::kDriving,
                       uint32_t opts = 0) {
  Decoder decoder(game, opts);
  kelma_telemetry t{};
  EXPECT_EQ(decoder.Decode(p.data(), p.size(), t), want);
  return t;
}

// --- Golden packets: every field used, the conversion of docs/games.md. ---

TEST(GoldenPackets, ForzaSledDashMotorsportAndHorizonDecodeTheSame) {
  ForzaFields f;
  f.accel[0] = 1.25f;      // right
  f.accel[1] = -0.5f;      // up
  f.accel[2] = 3.75f;      // forward
  f.angular[0] = 0.125f;   // pitch (left hand about right: nose down)
  f.angular[1] = -0.25f;   // yaw (left hand about up: to the right)
  f.angular[2] = 0.0625f;  // roll (left hand about forward: left side down)
  f.pitch = 0.03f;
  f.roll = -0.02f;
  const Expected e{3.75, -1.25, -0.5, -0.0625, 0.125, 0.25, 0.02, 0.03};
  for (std::size_t size : {232u, 311u, 324u, 331u}) {
    SCOPED_TRACE(size);
    ExpectNear(Decode(Game::kForza, ForzaPacket(f, size)), e);
  }
}

TEST(GoldenPackets, F1MotionOfThePlayersCarWithTheExtendedPacketsRates) {
  for (uint16_t format : {uint16_t{2024}, uint16_t{2025}}) {
    SCOPED_TRACE(format);
    Decoder decoder(Game::kF1);
    kelma_telemetry t{};
    const Packet ex = F1MotionExPacket(0.125f, -0.25f, 0.0625f, format);
    ASSERT_EQ(decoder.Decode(ex.data(), ex.size(), t), Outcome::kNoMotion);
    F1Motion m{0.5f, 0.25f, -0.125f, 1.0f, 0.03f, -0.02f};
    const Packet motion = F1MotionPacket(m, format);
    ASSERT_EQ(decoder.Decode(motion.data(), motion.size(), t), Outcome::kDriving);
    ExpectNear(t, {0.25 * kG, -0.5 * kG, -0.125 * kG, -0.0625, 0.125, 0.25, 0.02, 0.03});
  }
}

TEST(GoldenPackets, DirtRatesFromTheTurnOfItsOrientationVectors) {
  Decoder decoder(Game::kDirt);
  kelma_telemetry t{};
  DirtFields d;
  d.time = 10.0f;
  d.gLateral = 0.5f;
  d.gLongitudinal = -0.25f;
  const Packet first = DirtPacket(d);
  ASSERT_EQ(decoder.Decode(first.data(), first.size(), t), Outcome::kDriving);
  ExpectNear(t, {-0.25 * kG, -0.5 * kG, 0, 0, 0, 0, 0, 0});
  // 20 ms later the nose has turned 0.004 rad to the left: 0.2 rad/s.
  d.time = 10.02f;
  d.heading = 0.004f;
  const Packet second = DirtPacket(d);
  ASSERT_EQ(decoder.Decode(second.data(), second.size(), t), Outcome::kDriving);
  // The chord of the turn: 2 sin(h/2) / dt of the vectors' length.
  const double dt = static_cast<double>(10.02f) - static_cast<double>(10.0f);
  const double chord = std::sin(static_cast<double>(0.004f)) / dt;
  EXPECT_NEAR(t.rateYaw, chord, 1e-3 * chord);  // float time stamps: 1e-3 of the rate
  EXPECT_NEAR(t.rateYaw, 0.2, 0.002);
  EXPECT_NEAR(t.ratePitch, 0.0, 1e-4);
  EXPECT_NEAR(t.rateRoll, 0.0, 1e-4);
}

TEST(GoldenPackets, BeamNGMotionSim) {
  BeamFields b;
  b.accel[0] = 1.25f;   // right
  b.accel[1] = 3.5f;    // forward
  b.accel[2] = -0.75f;  // up
  b.angle[0] = 0.02f;   // roll
  b.angle[1] = 0.03f;   // pitch (nose up)
  b.rate[0] = 0.125f;
  b.rate[1] = -0.25f;
  b.rate[2] = 0.5f;
  ExpectNear(Decode(Game::kBeamNG, BeamPacket(b)),
             {3.5, -1.25, -0.75, 0.125, 0.25, 0.5, -0.02, -0.03});
}

// The world vector v in the car's axes (right, forward, up) for heading h, pitch p, roll r,
// undoing the rotations one by one: Rz(h), then Rx(p), then Ry(r).
std::vector<double> CarAxes(const float v[3], double h, double p, double r) {
  double x = v[0], y = v[1], z = v[2];
  double x1 = std::cos(h) * x + std::sin(h) * y, y1 = -std::sin(h) * x + std::cos(h) * y;
  double y2 = std::cos(p) * y1 + std::sin(p) * z, z2 = -std::sin(p) * y1 + std::cos(p) * z;
  double x3 = std::cos(r) * x1 - std::sin(r) * z2, z3 = std::sin(r) * x1 + std::cos(r) * z2;
  return {x3, y2, z3};
}

TEST(GoldenPackets, LiveForSpeedBasicWithAndWithoutIdAndOutSimOpts) {
  LfsFields l;
  l.heading = 0.7f;
  l.pitch = 0.05f;
  l.roll = -0.04f;
  l.accel[0] = 1.5f;
  l.accel[1] = -2.25f;
  l.accel[2] = 0.5f;
  l.angular[0] = 0.1f;
  l.angular[1] = -0.2f;
  l.angular[2] = 0.3f;
  const auto a = CarAxes(l.accel, l.heading, l.pitch, l.roll);
  const auto w = CarAxes(l.angular, l.heading, l.pitch, l.roll);
  const Expected e{a[1], -a[0], a[2], w[1], -w[0], w[2], -0.04, -0.05};
  ExpectNear(Decode(Game::kLiveForSpeed, LfsBasicPacket(l)), e);
  ExpectNear(Decode(Game::kLiveForSpeed, LfsBasicPacket(l, true)), e);
  ExpectNear(Decode(Game::kLiveForSpeed, LfsPack2Packet(l), Outcome::kDriving, 0x1ff), e);
  // Without the options given, a 280-byte "LFST" datagram is read as OutSim Opts 1ff.
  ExpectNear(Decode(Game::kLiveForSpeed, LfsPack2Packet(l)), e);
}

TEST(GoldenPackets, XPlaneLoadsWithGravityTakenOut) {
  XPlaneFields x;
  x.gNormal = 1.3f;
  x.gAxial = 0.2f;
  x.gSide = -0.1f;
  x.q = 0.05f;
  x.p = -0.1f;
  x.r = 0.02f;
  x.pitchDeg = 4.0f;
  x.rollDeg = -20.0f;
  const double th = 4.0 * kPi / 180, ph = -20.0 * kPi / 180;
  // Gravity in the body's forward, right, down axes (aircraft axes), as the load felt at rest.
  const double restFwd = std::sin(th), restRight = -std::sin(ph) * std::cos(th),
               restDown = -std::cos(ph) * std::cos(th);
  const double fwd = kG * (static_cast<double>(0.2f) - restFwd);
  const double right = kG * (static_cast<double>(-0.1f) - restRight);
  const double up = kG * (static_cast<double>(1.3f) + restDown);
  ExpectNear(Decode(Game::kXPlane, XPlanePacket(x)),
             {fwd, -right, up, -0.1, -0.05, -0.02, ph, -th});
}

// --- Physics of a drive, each as the game reports it in its own frame. ---

struct Drive {
  const char* what;
  double ax, ay, yaw;  // forward, left (m/s^2); rate to the left (rad/s)
};
const Drive kDrives[] = {
    {"standing", 0, 0, 0},
    {"launch", 4, 0, 0},
    {"braking", -8, 0, 0},
    {"left turn", 0, 6, 0.3},
};

void ExpectDrive(const kelma_telemetry& t, const Drive& d) {
  SCOPED_TRACE(d.what);
  EXPECT_NEAR(t.accelX, d.ax, 0.05);
  EXPECT_NEAR(t.accelY, d.ay, 0.05);
  EXPECT_NEAR(t.accelZ, 0.0, 0.05);
  EXPECT_NEAR(t.rateYaw, d.yaw, 0.01);
  if (d.ax > 0) {
    EXPECT_GT(t.accelX, 0.0f);
  }
  if (d.ax < 0) {
    EXPECT_LT(t.accelX, 0.0f);
  }
  if (d.yaw > 0) {
    EXPECT_GT(t.rateYaw, 0.0f);
  }
}

TEST(DrivePhysics, Forza) {
  for (const Drive& d : kDrives) {
    ForzaFields f;
    f.accel[2] = static_cast<float>(d.ax);      // Z forward
    f.accel[0] = static_cast<float>(-d.ay);     // the turn's centre lies to the left: -X
    f.angular[1] = static_cast<float>(-d.yaw);  // left-hand rule about up: a left turn is negative
    ExpectDrive(Decode(Game::kForza, ForzaPacket(f)), d);
  }
}

TEST(DrivePhysics, F1) {
  for (const Drive& d : kDrives) {
    Decoder decoder(Game::kF1);
    kelma_telemetry t{};
    const Packet ex = F1MotionExPacket(0, static_cast<float>(-d.yaw), 0);
    decoder.Decode(ex.data(), ex.size(), t);
    const Packet m =
        F1MotionPacket({static_cast<float>(-d.ay / kG), static_cast<float>(d.ax / kG), 0, 0, 0, 0});
    ASSERT_EQ(decoder.Decode(m.data(), m.size(), t), Outcome::kDriving);
    ExpectDrive(t, d);
  }
}

TEST(DrivePhysics, DirtTurningLeftOverTenDatagrams) {
  for (const Drive& d : kDrives) {
    Decoder decoder(Game::kDirt);
    kelma_telemetry t{};
    for (int i = 0; i < 10; ++i) {
      DirtFields f;
      f.time = 5.0f + 0.01f * i;
      f.heading = static_cast<float>(1.0 + d.yaw * 0.01 * i);
      f.gLateral = static_cast<float>(-d.ay / kG);
      f.gLongitudinal = static_cast<float>(d.ax / kG);
      const Packet p = DirtPacket(f);
      ASSERT_EQ(decoder.Decode(p.data(), p.size(), t), Outcome::kDriving);
    }
    ExpectDrive(t, d);
  }
}

TEST(DrivePhysics, BeamNG) {
  for (const Drive& d : kDrives) {
    BeamFields b;
    b.accel[1] = static_cast<float>(d.ax);   // Y forward
    b.accel[0] = static_cast<float>(-d.ay);  // X right
    b.rate[2] = static_cast<float>(d.yaw);   // right-hand about up
    ExpectDrive(Decode(Game::kBeamNG, BeamPacket(b)), d);
  }
}

TEST(DrivePhysics, LiveForSpeedHeadingWestInTheWorldFrame) {
  for (const Drive& d : kDrives) {
    // Heading pi/2 (anticlockwise from the world's Y): the car faces the world's -X, its left
    // is the world's -Y.
    LfsFields l;
    l.heading = static_cast<float>(kPi / 2);
    l.accel[0] = static_cast<float>(-d.ax);
    l.accel[1] = static_cast<float>(-d.ay);
    l.angular[2] = static_cast<float>(d.yaw);
    ExpectDrive(Decode(Game::kLiveForSpeed, LfsBasicPacket(l)), d);
  }
}

TEST(DrivePhysics, XPlaneStandingLevelAndOnASlopeReadsZero) {
  for (double slope : {0.0, 3.0, -5.0}) {
    XPlaneFields x;
    const double th = slope * kPi / 180;
    x.pitchDeg = static_cast<float>(slope);
    x.gNormal = static_cast<float>(std::cos(th));  // the ground's push, in the body's axes
    x.gAxial = static_cast<float>(std::sin(th));
    ExpectDrive(Decode(Game::kXPlane, XPlanePacket(x)), kDrives[0]);
  }
  for (const Drive& d : kDrives) {
    XPlaneFields x;
    x.gAxial = static_cast<float>(d.ax / kG);
    x.gSide = static_cast<float>(-d.ay / kG);
    x.r = static_cast<float>(-d.yaw);  // R: nose right
    ExpectDrive(Decode(Game::kXPlane, XPlanePacket(x)), d);
  }
}

// --- The games' own pause flags. ---

TEST(PauseFlags, ForzaIsRaceOffInMenus) {
  ForzaFields f;
  f.isRaceOn = 0;
  f.accel[2] = 3;
  Decode(Game::kForza, ForzaPacket(f), Outcome::kPaused);
}

TEST(PauseFlags, F1SessionGamePausedHoldsTheMotionBack) {
  Decoder decoder(Game::kF1);
  kelma_telemetry t{};
  const Packet paused = F1SessionPacket(1), running = F1SessionPacket(0);
  const Packet motion = F1MotionPacket({0, 0.3f, 0, 0, 0, 0});
  EXPECT_EQ(decoder.Decode(paused.data(), paused.size(), t), Outcome::kNoMotion);
  EXPECT_EQ(decoder.Decode(motion.data(), motion.size(), t), Outcome::kPaused);
  EXPECT_EQ(decoder.Decode(running.data(), running.size(), t), Outcome::kNoMotion);
  EXPECT_EQ(decoder.Decode(motion.data(), motion.size(), t), Outcome::kDriving);
}

TEST(PauseFlags, DirtRepeatingItsDatagramIsPaused) {
  Decoder decoder(Game::kDirt);
  kelma_telemetry t{};
  DirtFields d;
  d.time = 3.0f;
  const Packet p = DirtPacket(d);
  EXPECT_EQ(decoder.Decode(p.data(), p.size(), t), Outcome::kDriving);
  EXPECT_EQ(decoder.Decode(p.data(), p.size(), t), Outcome::kPaused);
}

TEST(PauseFlags, OutGaugeGivesTheSpeedAndNoMotion) {
  kelma_games::Extras extras;
  const Packet p = OutGaugePacket(27.5f);
  kelma_telemetry t{};
  EXPECT_EQ(kelma_games::DecodeBeamNG(p.data(), p.size(), t, &extras), Outcome::kNoMotion);
  EXPECT_TRUE(extras.hasSpeed);
  EXPECT_FLOAT_EQ(extras.speed, 27.5f);
}

TEST(Recognise, EachGamesDatagramByItsSizeAndMark) {
  const struct {
    Packet packet;
    Game game;
  } cases[] = {
      {ForzaPacket({}, 232), Game::kForza},
      {ForzaPacket({}, 311), Game::kForza},
      {ForzaPacket({}, 324), Game::kForza},
      {ForzaPacket({}, 331), Game::kForza},
      {F1MotionPacket({}), Game::kF1},
      {F1MotionExPacket(0, 0, 0, 2024), Game::kF1},
      {DirtPacket({}), Game::kDirt},
      {BeamPacket({}), Game::kBeamNG},
      {OutGaugePacket(1), Game::kBeamNG},
      {LfsBasicPacket({}), Game::kLiveForSpeed},
      {LfsBasicPacket({}, true), Game::kLiveForSpeed},
      {LfsPack2Packet({}), Game::kLiveForSpeed},
      {XPlanePacket({}), Game::kXPlane},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet.size());
    const auto game = kelma_games::Recognise(c.packet.data(), c.packet.size());
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(*game, c.game);
  }
  const Packet garbage(100);
  EXPECT_FALSE(kelma_games::Recognise(garbage.data(), garbage.size()).has_value());
}

}  // namespace
}  // namespace kelma_games_test

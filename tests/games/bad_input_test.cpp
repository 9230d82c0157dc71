// Bad datagrams: short, long, truncated, garbage, a wrong version or mark, values that are not
// finite or beyond any vehicle. Each is named by its outcome and leaves the telemetry as it was;
// random bytes of every size never give telemetry outside the library's own limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "game_packets.h"
#include "kelma_games.h"

namespace kelma_games_test {
namespace {

using kelma_games::Decoder;
using kelma_games::Game;
using kelma_games::Outcome;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Packet Resized(Packet p, std::size_t size) {
  p.bytes().resize(size, 0);
  return p;
}

struct Case {
  const char* what;
  Game game;
  Packet packet;
  Outcome want;
  uint32_t opts = 0;
};

std::vector<Case> Cases() {
  ForzaFields forzaNaN;
  forzaNaN.accel[2] = kNaN;
  ForzaFields forzaHuge;
  forzaHuge.angular[1] = 1e9f;
  BeamFields beamInf;
  beamInf.accel[0] = kInf;
  LfsFields lfsHuge;
  lfsHuge.accel[0] = 3e38f;
  XPlaneFields xNaN;
  xNaN.gNormal = kNaN;
  XPlaneFields xHugePitch;
  xHugePitch.pitchDeg = 1e6f;
  DirtFields dirtNaN;
  dirtNaN.gLongitudinal = kNaN;
  Packet f1Old = F1MotionPacket({});
  f1Old.U16(0, 2023);
  Packet beamWrong = BeamPacket({});
  beamWrong.Text(0, "BNG2");
  Packet xWrong = XPlanePacket({});
  xWrong.Text(0, "DATX");
  Packet xShort(5);
  xShort.Text(0, "DATA");
  Packet lfsWrong = LfsPack2Packet({});
  lfsWrong.Text(0, "LFSX");
  std::vector<Case> cases = {
      {"forza empty", Game::kForza, Packet(0), Outcome::kTooShort},
      {"forza truncated", Game::kForza, Resized(ForzaPacket({}), 231), Outcome::kTooShort},
      {"forza long", Game::kForza, Resized(ForzaPacket({}), 312), Outcome::kWrongSize},
      {"forza NaN", Game::kForza, ForzaPacket(forzaNaN), Outcome::kBadValue},
      {"forza huge rate", Game::kForza, ForzaPacket(forzaHuge), Outcome::kBadValue},
      {"f1 header only", Game::kF1, Resized(F1MotionPacket({}), 28), Outcome::kTooShort},
      {"f1 truncated", Game::kF1, Resized(F1MotionPacket({}), 1348), Outcome::kTooShort},
      {"f1 long", Game::kF1, Resized(F1MotionPacket({}), 1350), Outcome::kWrongSize},
      {"f1 2023 format", Game::kF1, f1Old, Outcome::kWrongVersion},
      {"f1 huge g", Game::kF1, F1MotionPacket({0, 500, 0, 0, 0, 0}), Outcome::kBadValue},
      {"f1 motion ex NaN", Game::kF1, F1MotionExPacket(kNaN, 0, 0), Outcome::kBadValue},
      {"f1 motion ex of 2024 size in 2025", Game::kF1,
       Resized(F1MotionExPacket(0, 0, 0, 2025), 237), Outcome::kTooShort},
      {"dirt truncated", Game::kDirt, Resized(DirtPacket({}), 263), Outcome::kTooShort},
      {"dirt long", Game::kDirt, Resized(DirtPacket({}), 268), Outcome::kWrongSize},
      {"dirt NaN", Game::kDirt, DirtPacket(dirtNaN), Outcome::kBadValue},
      {"beamng short", Game::kBeamNG, Packet(3), Outcome::kTooShort},
      {"beamng truncated", Game::kBeamNG, Resized(BeamPacket({}), 87), Outcome::kTooShort},
      {"beamng long", Game::kBeamNG, Resized(BeamPacket({}), 89), Outcome::kWrongSize},
      {"beamng wrong magic", Game::kBeamNG, beamWrong, Outcome::kWrongMagic},
      {"beamng inf", Game::kBeamNG, BeamPacket(beamInf), Outcome::kBadValue},
      {"lfs truncated", Game::kLiveForSpeed, Resized(LfsBasicPacket({}), 63), Outcome::kTooShort},
      {"lfs long", Game::kLiveForSpeed, Resized(LfsBasicPacket({}), 72), Outcome::kWrongSize},
      {"lfs huge", Game::kLiveForSpeed, LfsBasicPacket(lfsHuge), Outcome::kBadValue},
      {"lfs opts wrong mark", Game::kLiveForSpeed, lfsWrong, Outcome::kWrongMagic, 0x1ff},
      {"lfs opts truncated", Game::kLiveForSpeed, Resized(LfsPack2Packet({}), 279),
       Outcome::kTooShort, 0x1ff},
      {"xplane short", Game::kXPlane, xShort, Outcome::kTooShort},
      {"xplane wrong mark", Game::kXPlane, xWrong, Outcome::kWrongMagic},
      {"xplane half a row", Game::kXPlane, Resized(XPlanePacket({}), 5 + 36 * 4 - 18),
       Outcome::kWrongSize},
      {"xplane NaN", Game::kXPlane, XPlanePacket(xNaN), Outcome::kBadValue},
      {"xplane huge pitch", Game::kXPlane, XPlanePacket(xHugePitch), Outcome::kBadValue},
  };
  return cases;
}

TEST(BadInput, EachIsNamedAndLeavesTheTelemetryAsItWas) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Decoder decoder(c.game, c.opts);
    kelma_telemetry t{};
    t.size = sizeof t;
    t.accelX = 42.0f;  // a sentinel: nothing may be written on bad input
    EXPECT_EQ(decoder.Decode(c.packet.data(), c.packet.size(), t), c.want)
        << kelma_games::OutcomeName(decoder.Decode(c.packet.data(), c.packet.size(), t));
    EXPECT_TRUE(kelma_games::IsBadInput(c.want));
    EXPECT_EQ(t.accelX, 42.0f);
  }
}

TEST(BadInput, RandomBytesOfEverySizeNeverGiveTelemetryBeyondTheLimits) {
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> byte(0, 255);
  for (Game game :
       {Game::kForza, Game::kF1, Game::kDirt, Game::kBeamNG, Game::kLiveForSpeed, Game::kXPlane}) {
    Decoder decoder(game);
    for (std::size_t size = 0; size <= 1400; ++size) {
      for (int round = 0; round < 3; ++round) {
        std::vector<unsigned char> bytes(size);
        for (auto& b : bytes) {
          b = static_cast<unsigned char>(byte(random));
        }
        // Some with the format's mark, so that the fields behind it are read too.
        if (round == 1 && size >= 4) {
          const char* mark = game == Game::kBeamNG         ? "BNG1"
                             : game == Game::kXPlane       ? "DATA"
                             : game == Game::kLiveForSpeed ? "LFST"
                                                           : "\xe9\x07\x00\x00";
          std::copy(mark, mark + 4, bytes.begin());
        }
        kelma_telemetry t{};
        if (decoder.Decode(bytes.data(), bytes.size(), t) == Outcome::kDriving) {
          EXPECT_TRUE(kelma_games::WithinLimits(t)) << size;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelma_games_test

// Decoders of the telemetry that racing and flight games send over UDP (docs/games.md): plain
// functions from one datagram's bytes to kelma_telemetry (x forward, y left, z up; m/s^2 without
// gravity; rad/s right-handed) and the game's own "driving / paused" flag. They use nothing but
// the public header, allocate nothing and keep no state of their own; the formats that need the
// datagram before (F1's two motion packets, the rally games' orientation vectors) take a small
// state that the caller keeps, one per game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kelma.h"

namespace kelma_games {

enum class Game {
  kForza,         // Forza Motorsport 7 / 2023 (Sled, Dash), Forza Horizon 4 / 5 / 6
  kF1,            // EA SPORTS F1 24 and F1 25 (packet formats 2024, 2025)
  kDirt,          // Codemasters DiRT Rally 2.0, DiRT 4 ("extradata" 3)
  kBeamNG,        // BeamNG.drive MotionSim, with its OutGauge
  kLiveForSpeed,  // Live for Speed OutSim (the basic packet and OutSim Opts)
  kXPlane,        // X-Plane 11 / 12 UDP DATA
};

// What one datagram was.
enum class Outcome {
  kDriving,       // telemetry filled: the vehicle is being driven
  kPaused,        // the game says the race is off, paused or in a menu: nothing filled
  kNoMotion,      // a valid datagram that carries no motion (another packet kind, OutGauge)
  kTooShort,      // shorter than its layout
  kWrongSize,     // a size no layout of the game has
  kWrongMagic,    // the format's mark is missing
  kWrongVersion,  // a version or packet format this decoder does not read
  kBadValue,      // a field not finite, or beyond what a vehicle does (nothing filled)
};

// A short English name ("driving", "too short", ...).
const char* OutcomeName(Outcome outcome);
// True for the outcomes that are bad input (counted and ignored).
bool IsBadInput(Outcome outcome);

// What a datagram gave besides the telemetry.
struct Extras {
  float speed = 0.0f;     // m/s, when the datagram carries it (else left as it was)
  bool hasSpeed = false;  // speed was set by this datagram
};

// Forza "Data Out": 232 (Sled), 311 (Dash, FM7), 331 (Dash, Forza Motorsport 2023) and 324 bytes
// (Forza Horizon 4 / 5 / 6). IsRaceOn 0 is kPaused.
Outcome DecodeForza(const void* data, std::size_t size, kelma_telemetry& out,
                    Extras* extras = nullptr);

// F1 24 / F1 25: the motion packet (id 0) gives the player's car's g-forces and attitude, the
// extended motion packet (id 13) its angular velocity. The state keeps the latest of each;
// a motion packet is kDriving (with the latest rates), a motion-ex packet and every other
// packet kNoMotion. The game sends motion packets only while the player drives.
struct F1State {
  bool hasRates = false;
  float rateRoll = 0.0f, ratePitch = 0.0f, rateYaw = 0.0f;
  uint8_t gamePaused = 0;  // from the session packet (id 1), 1 while the game is paused
  bool hasSession = false;
};
Outcome DecodeF1(const void* data, std::size_t size, F1State& state, kelma_telemetry& out,
                 Extras* extras = nullptr);

// DiRT Rally 2.0 / DiRT 4 "extradata" 3: 66 floats, 264 bytes. The rates come from the change of
// the orientation vectors since the datagram before (the state); a run time that does not move
// on is kPaused (the game repeats its last datagram while paused).
struct DirtState {
  bool has = false;
  float time = 0.0f;
  float forward[3] = {0, 0, 0};
  float right[3] = {0, 0, 0};
};
Outcome DecodeDirt(const void* data, std::size_t size, DirtState& state, kelma_telemetry& out,
                   Extras* extras = nullptr);

// BeamNG.drive MotionSim ("BNG1", 88 bytes); OutGauge (92 or 96 bytes) gives the speed alone
// (kNoMotion).
Outcome DecodeBeamNG(const void* data, std::size_t size, kelma_telemetry& out,
                     Extras* extras = nullptr);
Outcome DecodeOutGauge(const void* data, std::size_t size, Extras* extras);

// Live for Speed OutSim. `opts` is the "OutSim Opts" value of the game's cfg.txt: 0 for the
// basic packet (64 bytes, 68 with an OutSim ID); else the OutSimPack2 of those options, which
// must hold OSO_MAIN (0x08).
inline constexpr uint32_t kOutSimHeader = 0x01, kOutSimId = 0x02, kOutSimTime = 0x04,
                          kOutSimMain = 0x08, kOutSimInputs = 0x10, kOutSimDrive = 0x20,
                          kOutSimDistance = 0x40, kOutSimWheels = 0x80, kOutSimExtra1 = 0x100;
// The size of the OutSimPack2 that `opts` gives.
std::size_t OutSimSize(uint32_t opts);
Outcome DecodeOutSim(const void* data, std::size_t size, uint32_t opts, kelma_telemetry& out,
                     Extras* extras = nullptr);

// X-Plane "DATA": rows 4 (g-loads), 16 (angular velocities) and 17 (pitch, roll, headings) are
// needed; a datagram without all three is kNoMotion.
Outcome DecodeXPlane(const void* data, std::size_t size, kelma_telemetry& out,
                     Extras* extras = nullptr);

// The game and its defaults.
struct GameInfo {
  Game game;
  const char* name;   // the command line's name and the profile's file name: "forza", ...
  const char* title;  // "Forza Motorsport / Horizon"
  uint16_t port;      // the default UDP port kelma listens on
};
const GameInfo& InfoOf(Game game);
std::optional<Game> GameNamed(std::string_view name);
// Every game, in the order above.
const GameInfo* Games(std::size_t& count);

// The game that sends a datagram of this size and content, by its mark and size; none when no
// game's layout fits.
std::optional<Game> Recognise(const void* data, std::size_t size);

// One decoder for any game: keeps the state the formats need. `outsimOpts` are Live for Speed's
// OutSim Opts; with 0, a "LFST" datagram of 64, 68, 72 or 280 bytes is read as Opts 9, d, f or
// 1ff (the sizes whose main part has one place), any other as 1ff.
class Decoder {
 public:
  explicit Decoder(Game game, uint32_t outsimOpts = 0) : game_(game), outsimOpts_(outsimOpts) {}
  Game game() const { return game_; }
  Outcome Decode(const void* data, std::size_t size, kelma_telemetry& out,
                 Extras* extras = nullptr);

 private:
  Game game_;
  uint32_t outsimOpts_;
  F1State f1_;
  DirtState dirt_;
};

// The telemetry's own limits (kelma.h): finite, within 1000 m/s^2, 100 rad/s and 4 rad.
bool WithinLimits(const kelma_telemetry& telemetry);

}  // namespace kelma_games

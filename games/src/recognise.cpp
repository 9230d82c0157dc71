// The games by name and port, a datagram's game by its size and mark, and the one decoder that
// keeps each format's state.
#include <cstring>
#include <iterator>

#include "bytes.h"
#include "kelma_games.h"

namespace kelma_games {

using namespace detail;

namespace {

const GameInfo kGames[] = {
    {Game::kForza, "forza", "Forza Motorsport / Horizon", 5607},
    {Game::kF1, "f1", "EA SPORTS F1 24 / F1 25", 20777},
    {Game::kDirt, "dirt", "DiRT Rally 2.0 / DiRT 4", 20777},
    {Game::kBeamNG, "beamng", "BeamNG.drive", 4444},
    {Game::kLiveForSpeed, "lfs", "Live for Speed", 4123},
    {Game::kXPlane, "xplane", "X-Plane", 49003},
};

}  // namespace

const GameInfo* Games(std::size_t& count) {
  count = std::size(kGames);
  return kGames;
}

const GameInfo& InfoOf(Game game) {
  for (const GameInfo& info : kGames) {
    if (info.game == game) {
      return info;
    }
  }
  return kGames[0];
}

std::optional<Game> GameNamed(std::string_view name) {
  for (const GameInfo& info : kGames) {
    if (name == info.name) {
      return info.game;
    }
  }
  return std::nullopt;
}

std::optional<Game> Recognise(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (size >= 4 && std::memcmp(p, "BNG1", 4) == 0) {
    return Game::kBeamNG;
  }
  if (size >= 4 && std::memcmp(p, "DATA", 4) == 0 && size > 5 && (size - 5) % 36 == 0) {
    return Game::kXPlane;
  }
  if (size >= 4 && std::memcmp(p, "LFST", 4) == 0) {
    return Game::kLiveForSpeed;
  }
  if (size >= 29) {
    const uint16_t format = U16(p, 0);
    if (format == 2024 || format == 2025) {
      return Game::kF1;
    }
  }
  switch (size) {
    case 64:
    case 68:
      return Game::kLiveForSpeed;
    case 92:
    case 96:
      return Game::kBeamNG;  // OutGauge
    case 264:
      return Game::kDirt;
    case 232:
    case 311:
    case 324:
    case 331:
      return Game::kForza;
    default:
      return std::nullopt;
  }
}

Outcome Decoder::Decode(const void* data, std::size_t size, kelma_telemetry& out, Extras* extras) {
  switch (game_) {
    case Game::kForza:
      return DecodeForza(data, size, out, extras);
    case Game::kF1:
      return DecodeF1(data, size, f1_, out, extras);
    case Game::kDirt:
      return DecodeDirt(data, size, dirt_, out, extras);
    case Game::kBeamNG:
      return DecodeBeamNG(data, size, out, extras);
    case Game::kLiveForSpeed: {
      // A "LFST" datagram is an OutSimPack2; the options tell its parts.
      const auto* p = static_cast<const unsigned char*>(data);
      const bool pack2 = size >= 4 && std::memcmp(p, "LFST", 4) == 0;
      uint32_t opts = outsimOpts_;
      if (pack2 && opts == 0) {
        // Without the options given, the sizes whose main part has one place: the header and
        // main alone, with the ID or the time, with both, or every part (OutSim Opts 1ff).
        opts = size == 64 ? 0x09u : size == 68 ? 0x0du : size == 72 ? 0x0fu : 0x1ffu;
      }
      return DecodeOutSim(data, size, opts, out, extras);
    }
    case Game::kXPlane:
      return DecodeXPlane(data, size, out, extras);
  }
  return Outcome::kWrongMagic;
}

}  // namespace kelma_games

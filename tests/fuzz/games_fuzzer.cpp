// The game decoders on any bytes: the first byte chooses the game (and, for Live for Speed, the
// OutSim Opts of the second), the rest is one datagram, decoded twice in a row by the same
// decoder (the formats with a state read the datagram before). Telemetry given back lies within
// the library's limits; nothing reads outside the datagram or computes undefined values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kelma_games.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const kelma_games::Game games[] = {kelma_games::Game::kForza,        kelma_games::Game::kF1,
                                     kelma_games::Game::kDirt,         kelma_games::Game::kBeamNG,
                                     kelma_games::Game::kLiveForSpeed, kelma_games::Game::kXPlane};
  const kelma_games::Game game = games[data[0] % 6];
  const uint32_t opts = data[1] & 1 ? 0x1ffu : (data[1] & 2 ? 0x09u : 0u);
  kelma_games::Decoder decoder(game, opts);
  for (int round = 0; round < 2; ++round) {
    kelma_telemetry t{};
    kelma_games::Extras extras;
    if (decoder.Decode(data + 2, size - 2, t, &extras) == kelma_games::Outcome::kDriving &&
        !kelma_games::WithinLimits(t)) {
      std::abort();
    }
  }
  kelma_games::Recognise(data + 2, size - 2);
  return 0;
}

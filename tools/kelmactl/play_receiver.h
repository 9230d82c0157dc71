// kelmactl play's receiving side: the game's UDP ports, every datagram forwarded byte for byte to
// the --forward targets, then recognised, decoded and handed on as telemetry. It never waits on
// the seat: the hand-on is kelma_seat_write_telemetry, which never waits either.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelma.h"
#include "kelma_games.h"
#include "udp_socket.h"

namespace kelmactl {

struct PlaySettings {
  std::optional<kelma_games::Game> game;  // none: recognise it from the first datagrams
  std::vector<uint16_t> ports;            // the ports listened on
  bool anyInterface = true;  // every interface (a console or another PC); else loopback
  std::vector<UdpAddress> forwards;
  uint32_t outsimOpts = 0;
};

struct PlayCounts {
  uint64_t datagrams = 0;  // received
  uint64_t driving = 0;    // decoded into telemetry and written
  uint64_t paused = 0;     // the game said it was paused, in a menu or the race was off
  uint64_t noMotion = 0;   // valid, without motion
  uint64_t bad = 0;        // bad input (short, long, wrong version, bad values, unknown)
  uint64_t otherHost = 0;  // from another host than the first sender
  uint64_t otherGame = 0;  // another game's datagrams while one is recognised
  uint64_t refused = 0;    // telemetry the library refused
  uint64_t forwarded = 0;  // datagrams sent on (each target counts)
  uint64_t forwardFailed = 0;
};

class PlayReceiver {
 public:
  using Note = std::function<void(const std::string&)>;
  using Write = std::function<bool(const kelma_telemetry&)>;
  PlayReceiver(PlaySettings settings, Note note, Write write);

  // Binds the ports and opens the forwarding socket; false with the reason when none is bound.
  bool Start(std::string& why);
  // Waits up to `milliseconds` for datagrams and handles every one that waits.
  void Turn(int milliseconds);

  const PlayCounts& Counts() const { return counts_; }
  std::optional<kelma_games::Game> Game() const { return game_; }
  // The game says it is paused (its latest datagram).
  bool GamePaused() const { return paused_; }
  float Speed() const { return extras_.speed; }
  // The datagram being handled (its first bytes), for the write callback.
  const unsigned char* Datagram() const { return buffer_.data(); }
  // Called once when the game is recognised (or at Start when it was named).
  std::function<void(kelma_games::Game)> onGame;

 private:
  void Handle(const unsigned char* data, std::size_t size, const UdpAddress& from, uint16_t port);
  void Forward(const unsigned char* data, std::size_t size);
  void Once(const std::string& key, const std::string& message);

  PlaySettings settings_;
  Note note_;
  Write write_;
  std::vector<std::unique_ptr<UdpSocket>> sockets_;
  UdpSocket sender_;
  std::optional<kelma_games::Game> game_;
  std::optional<kelma_games::Decoder> decoder_;
  std::optional<uint32_t> source_;
  kelma_games::Extras extras_;
  bool paused_ = false;
  PlayCounts counts_;
  std::vector<std::string> told_;
  std::vector<unsigned char> buffer_;
};

}  // namespace kelmactl

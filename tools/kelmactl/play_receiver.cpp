#include "play_receiver.h"

#include <algorithm>
#include <memory>

namespace kelmactl {

using kelma_games::Outcome;

namespace {

std::string HostOf(uint32_t ip) {
  const std::string text = ToText({ip, 0});
  return text.substr(0, text.rfind(':'));
}

}  // namespace

PlayReceiver::PlayReceiver(PlaySettings settings, Note note, Write write)
    : settings_(std::move(settings)),
      note_(std::move(note)),
      write_(std::move(write)),
      buffer_(65536) {}

bool PlayReceiver::Start(std::string& why) {
  std::string failures;
  for (uint16_t port : settings_.ports) {
    auto socket = std::make_unique<UdpSocket>();
    std::string reason;
    if (socket->Listen(port, settings_.anyInterface, reason)) {
      sockets_.push_back(std::move(socket));
    } else {
      failures += (failures.empty() ? "" : "; ") + std::string("UDP port ") + std::to_string(port) +
                  " cannot be bound (" + reason +
                  "): another program listens there? Let kelma listen and --forward to it";
    }
  }
  if (sockets_.empty()) {
    why = failures;
    return false;
  }
  if (!failures.empty()) {
    note_(failures);
  }
  if (!settings_.forwards.empty() && !sender_.OpenSender(why)) {
    why = "the forwarding socket cannot be opened: " + why;
    return false;
  }
  if (settings_.game) {
    game_ = settings_.game;
    decoder_.emplace(*game_, settings_.outsimOpts);
    if (onGame) {
      onGame(*game_);
    }
  }
  return true;
}

void PlayReceiver::Turn(int milliseconds) {
  std::vector<UdpSocket*> waiting;
  for (auto& s : sockets_) {
    waiting.push_back(s.get());
  }
  if (!WaitForDatagram(waiting, milliseconds)) {
    return;
  }
  // Every socket drained in turns of a bounded count, so that a flood on one port does not
  // starve the others or the status.
  for (int round = 0; round < 64; ++round) {
    bool any = false;
    for (auto& s : sockets_) {
      UdpAddress from;
      const long got = s->Receive(buffer_.data(), buffer_.size(), from);
      if (got < 0) {
        continue;
      }
      any = true;
      Handle(buffer_.data(), std::min<std::size_t>(static_cast<std::size_t>(got), buffer_.size()),
             from, s->LocalPort());
    }
    if (!any) {
      return;
    }
  }
}

void PlayReceiver::Forward(const unsigned char* data, std::size_t size) {
  for (const UdpAddress& target : settings_.forwards) {
    std::string why;
    if (sender_.Send(data, size, target, why)) {
      ++counts_.forwarded;
    } else {
      ++counts_.forwardFailed;
      Once("forward " + ToText(target),
           "forwarding to " + ToText(target) + " failed (" + why +
               "); it is tried again with every datagram, this is told once");
    }
  }
}

void PlayReceiver::Once(const std::string& key, const std::string& message) {
  if (std::find(told_.begin(), told_.end(), key) == told_.end()) {
    told_.push_back(key);
    note_(message);
  }
}

void PlayReceiver::Handle(const unsigned char* data, std::size_t size, const UdpAddress& from,
                          uint16_t port) {
  ++counts_.datagrams;
  Forward(data, size);
  // The first host that sends is the game's; others are forwarded but never drive the seat.
  if (!source_) {
    source_ = from.ip;
  } else if (*source_ != from.ip) {
    ++counts_.otherHost;
    Once("host " + std::to_string(from.ip),
         "datagrams from " + HostOf(from.ip) + " are ignored: the game sends from " +
             HostOf(*source_) + ", the first host heard (they are still forwarded)");
    return;
  }
  const std::optional<kelma_games::Game> seen = kelma_games::Recognise(data, size);
  if (!game_) {
    if (!seen) {
      ++counts_.bad;
      Once("unknown", "a datagram of " + std::to_string(size) + " bytes on port " +
                          std::to_string(port) + " is no known game's; such datagrams are ignored");
      return;
    }
    game_ = seen;
    decoder_.emplace(*game_, settings_.outsimOpts);
    note_(std::string("recognised ") + kelma_games::InfoOf(*game_).title + " on UDP port " +
          std::to_string(port));
    if (onGame) {
      onGame(*game_);
    }
  } else if (!settings_.game && seen && *seen != *game_) {
    ++counts_.otherGame;
    Once(std::string("game ") + kelma_games::InfoOf(*seen).name,
         std::string(kelma_games::InfoOf(*seen).title) + " sends too; only " +
             kelma_games::InfoOf(*game_).title + ", heard first, drives the seat");
    return;
  }
  kelma_telemetry telemetry{};
  const Outcome outcome = decoder_->Decode(data, size, telemetry, &extras_);
  switch (outcome) {
    case Outcome::kDriving:
      paused_ = false;
      if (write_(telemetry)) {
        ++counts_.driving;
      } else {
        ++counts_.refused;
        Once("refused", "the library refused a telemetry sample (kelma_seat_write_telemetry)");
      }
      return;
    case Outcome::kPaused:
      paused_ = true;
      ++counts_.paused;
      return;
    case Outcome::kNoMotion:
      ++counts_.noMotion;
      return;
    default:
      ++counts_.bad;
      Once(std::string("bad ") + kelma_games::OutcomeName(outcome),
           "ignored a datagram of " + std::to_string(size) + " bytes: " +
               kelma_games::OutcomeName(outcome) + " for " + kelma_games::InfoOf(*game_).title +
               " (such datagrams are counted as bad, this is told once)");
      return;
  }
}

}  // namespace kelmactl

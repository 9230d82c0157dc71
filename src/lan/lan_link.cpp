#include "lan/lan_link.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "lan/lan_answers.h"
#include "lan/lan_message.h"
#include "log/log.h"
#include "motion/motion_pipeline.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "protocol/controller_models.h"
#include "protocol/lan_texts.h"

namespace KELMASDK {
namespace {

constexpr int kAttempts = 3;
constexpr int kAnswerWaitMs = 1000;
constexpr int kStopSliceMs = 100;
constexpr int32_t kAckAllowance = 10;
constexpr const char* kStoppedMessage = "LAN mode has been stopped.";

std::vector<platform::Ipv4Endpoint> BroadcastDestinations(const InterfaceList& listInterfaces) {
  std::vector<platform::Ipv4Endpoint> destinations;
  std::vector<platform::Ipv4Interface> interfaces;
  try {
    if (listInterfaces) {
      interfaces = listInterfaces();
    }
    destinations.reserve(interfaces.size());
    // Every entry counts, loopback included; the entry's own broadcast address is not used.
    for (const platform::Ipv4Interface& entry : interfaces) {
      destinations.push_back({entry.address | ~entry.netmask, kLanUnitPort});
    }
  } catch (const std::exception&) {
    // The pings are skipped; the listening still runs.
    destinations.clear();
  }
  return destinations;
}

// Sends the pings, then listens for the rest of the attempt's second; true once an answer that
// names a model arrived, with its model and its sender as the peer. A datagram without a
// marker, an empty or an oversized one, is read and ignored.
bool RunAttempt(LanLink& link, platform::SocketHandle socket,
                const std::vector<platform::Ipv4Endpoint>& destinations,
                const std::atomic<bool>* stopRequested) {
  for (const platform::Ipv4Endpoint& destination : destinations) {
    platform::SendTo(socket, destination, kLanPing.data(), kLanPing.size());
  }
  const int64_t deadlineNs = platform::MonotonicNowNs() + int64_t{kAnswerWaitMs} * 1'000'000;
  for (;;) {
    if (stopRequested != nullptr && stopRequested->load()) {
      return false;
    }
    const int64_t leftNs = deadlineNs - platform::MonotonicNowNs();
    if (leftNs <= 0) {
      return false;
    }
    // In slices, so that a Close during the search is seen within one.
    const int64_t sliceNs = std::min<int64_t>(leftNs, int64_t{kStopSliceMs} * 1'000'000);
    const int64_t sliceStartNs = platform::MonotonicNowNs();
    if (!platform::WaitReadable(socket, static_cast<int>((sliceNs + 999'999) / 1'000'000))) {
      // A wait that failed long before its slice was over is no time-out: the attempt ends, as
      // a failed wait always ended it.
      if (platform::MonotonicNowNs() - sliceStartNs < sliceNs / 2) {
        return false;
      }
      continue;
    }
    char answer[kDatagramBuffer] = {};
    platform::Ipv4Endpoint sender{};
    const long received = platform::ReceiveFrom(socket, answer, sizeof answer, sender);
    if (received <= 0) {
      continue;
    }
    const std::string_view text = DatagramText(answer, static_cast<std::size_t>(received));
    const int32_t model = ModelOfAnswer(text);
    if (model != NoUnit) {
      link.lanModel = model;
      link.lanPeerAddress = sender;
      Debug::Log(std::string(text));
      return true;
    }
  }
}

}  // namespace

void LANStart(LanLink& link, const InterfaceList& listInterfaces,
              const std::atomic<bool>* stopRequested) {
  link.lanSocket.store(0);
  link.lanModel = NoUnit;
  if (!platform::StartSockets()) {
    return;
  }
  std::vector<platform::Ipv4Endpoint> destinations;
  try {
    destinations = BroadcastDestinations(listInterfaces);
    Debug::Log("LAN mode has been started.");
  } catch (...) {
    // Out of memory before the link exists: nothing else would release the sockets library.
    platform::StopSockets();
    throw;
  }

  const platform::SocketHandle socket = platform::OpenUdpSocket();
  if (socket == 0) {
    // Without a socket nobody can answer; the sockets library is still released once.
    Debug::Log(kStoppedMessage);
    platform::StopSockets();
    return;
  }
  link.lanSocket.store(socket);
  link.lanLocalAddress = platform::Ipv4Endpoint{0, kLanLocalPort};
  // If the port is taken, the first ping binds an ephemeral port and answers still come back.
  platform::BindUdp(socket, link.lanLocalAddress);
  platform::AllowBroadcast(socket);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (RunAttempt(link, socket, destinations, stopRequested)) {
      break;
    }
    if (stopRequested != nullptr && stopRequested->load()) {
      break;
    }
  }
  if (link.lanModel != NoUnit) {
    platform::SetNonBlocking(socket);
    link.ackCountdown = kAckAllowance;
    return;
  }
  LANStop(link);
}

void LANStop(LanLink& link) {
  const platform::SocketHandle socket = link.lanSocket.load();
  if (socket == 0) {
    return;
  }
  Debug::Log(kStoppedMessage);
  platform::CloseSocket(socket);
  platform::StopSockets();
  link.lanSocket.store(0);
}

bool LANUpdate(LanLink& link, _kelma_data_packet& packet, const MotionModes& modes) {
  const bool finite = PrepareMotion(packet, ModelOfLanUnit(link.lanModel), modes.axisProcessing,
                                    MotionRoute::LanMessage, modes.targetMap);
  return LANSend(link, packet, finite, modes);
}

bool LANSend(LanLink& link, const _kelma_data_packet& packet, bool finite,
             const MotionModes& modes) {
  const ControllerModel* unit = ModelOfLanUnit(link.lanModel);
  const platform::SocketHandle socket = link.lanSocket.load();
  if (socket == 0) {
    return false;
  }
  const bool shortMessage = unit != nullptr && unit->lanMessage == LanMessage::Short;
  const std::optional<std::string> message =
      !finite        ? std::nullopt
      : shortMessage ? BuildShortMessage(packet)
                     : BuildFullMessage(packet, modes.axisProcessing, modes.originMode);
  if (!message) {
    Debug::LogWarning(kOverflowMessage);
    return false;
  }
  if (shortMessage) {
    platform::SleepForNs(kShortMessageGapNs);
  }
  platform::SendTo(socket, link.lanPeerAddress, message->data(), message->size());

  // The datagrams waiting are read, up to a bound, so that a flood from others cannot crowd out
  // the unit's acknowledgement; the non-blocking socket says when none is left.
  const DatagramReader read = [socket](char* buffer, std::size_t size,
                                       platform::Ipv4Endpoint& sender) -> long {
    return platform::ReceiveWaiting(socket, buffer, size, sender);
  };
  if (DrainAcknowledgements(read, link.lanPeerAddress)) {
    link.ackCountdown = kAckAllowance;
  }
  --link.ackCountdown;
  if (link.ackCountdown < 0) {
    LANStop(link);
  }
  return true;
}

}  // namespace KELMASDK

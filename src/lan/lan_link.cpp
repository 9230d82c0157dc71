#include "lan/lan_link.h"

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "lan/lan_message.h"
#include "motion/axis_mixing.h"
#include "motion/two_axis_mixing.h"
#include "platform/clock.h"
#include "platform/udp.h"

namespace KELMASDK {
namespace {

constexpr uint16_t kUnitPort = 33551;
constexpr uint16_t kLocalPort = 33552;
constexpr int kAttempts = 3;
constexpr int kAnswerWaitMs = 1000;
constexpr std::size_t kDatagramBuffer = 64;
constexpr int32_t kAckAllowance = 10;
// A BRUMLEX unit needs its messages at least this far apart.
constexpr int64_t kShortMessageDelayNs = 20'000'000;
constexpr std::string_view kPing = "KELMA-PING";

enum LanModel : int32_t { NoUnit = 0, FourAxisUnit = 1, SixAxisUnit = 2, BrumlexUnit = 3 };

// The text of a datagram ends at its first zero byte.
std::string_view DatagramText(const char* buffer, long received) noexcept {
  const auto size = static_cast<std::size_t>(received);
  const void* zero = std::memchr(buffer, 0, size);
  return std::string_view(buffer, zero == nullptr ? size : static_cast<const char*>(zero) - buffer);
}

int32_t ModelOfAnswer(std::string_view text) noexcept {
  if (text.find("KELMA4DOF-") != std::string_view::npos) {
    return FourAxisUnit;
  }
  if (text.find("KELMA6DOF-") != std::string_view::npos) {
    return SixAxisUnit;
  }
  if (text.find("BRUMLEX-") != std::string_view::npos) {
    return BrumlexUnit;
  }
  return NoUnit;
}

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
      destinations.push_back({entry.address | ~entry.netmask, kUnitPort});
    }
  } catch (const std::exception&) {
    // The pings are skipped; the listening still runs.
    destinations.clear();
  }
  return destinations;
}

// Sends the pings, then waits for the first datagram; true once one arrived, with its model.
bool RunAttempt(LanLink& link, platform::SocketHandle socket,
                const std::vector<platform::Ipv4Endpoint>& destinations) {
  for (const platform::Ipv4Endpoint& destination : destinations) {
    platform::SendTo(socket, destination, kPing.data(), kPing.size());
  }
  if (!platform::WaitReadable(socket, kAnswerWaitMs)) {
    return false;
  }
  char answer[kDatagramBuffer] = {};
  const long received = platform::ReceiveFrom(socket, answer, sizeof answer, link.lanPeerAddress);
  if (received <= 0) {
    return false;
  }
  const std::string_view text = DatagramText(answer, received);
  link.lanModel = ModelOfAnswer(text);
  if (link.lanModel != NoUnit) {
    Debug::Log(std::string(text));
  }
  return true;
}

}  // namespace

void LANStart(LanLink& link, const InterfaceList& listInterfaces) {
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
    Debug::Log("LAN mode has been stopped.");
    platform::StopSockets();
    return;
  }
  link.lanSocket.store(socket);
  link.lanLocalAddress = platform::Ipv4Endpoint{0, kLocalPort};
  // If the port is taken, the first ping binds an ephemeral port and answers still come back.
  platform::BindUdp(socket, link.lanLocalAddress);
  platform::AllowBroadcast(socket);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (RunAttempt(link, socket, destinations)) {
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
  Debug::Log("LAN mode has been stopped.");
  platform::CloseSocket(socket);
  platform::StopSockets();
  link.lanSocket.store(0);
}

void LANUpdate(LanLink& link, _kelma_data_packet& packet, const MotionModes& modes) {
  const bool axisProcessing = modes.axisProcessing;
  ApplyPoseLimits(packet);
  switch (link.lanModel) {
    case FourAxisUnit:
      MixFourAxis(packet, axisProcessing);
      break;
    case SixAxisUnit:
      MixSixAxis(packet, axisProcessing);
      break;
    case BrumlexUnit:
      MixTwoAxis(packet, axisProcessing);
      break;
    default:
      break;
  }
  ApplyTargetLimits(packet);

  const platform::SocketHandle socket = link.lanSocket.load();
  if (socket == 0) {
    return;
  }
  const std::optional<std::string> message =
      link.lanModel == BrumlexUnit ? BuildShortMessage(packet)
                                   : BuildFullMessage(packet, axisProcessing, modes.originMode);
  if (!message) {
    Debug::LogWarning("Overflow occurred in the data of the KELMA.");
    return;
  }
  if (link.lanModel == BrumlexUnit) {
    platform::SleepForNs(kShortMessageDelayNs);
  }
  platform::SendTo(socket, link.lanPeerAddress, message->data(), message->size());

  // One queued datagram per cycle. Only the unit itself can acknowledge: a datagram from any
  // other address or port is consumed and ignored.
  char reply[kDatagramBuffer] = {};
  platform::Ipv4Endpoint sender{};
  const long received = platform::ReceiveFrom(socket, reply, sizeof reply, sender);
  if (received > 0 && sender == link.lanPeerAddress &&
      DatagramText(reply, received).find("ACK") != std::string_view::npos) {
    link.ackCountdown = kAckAllowance;
  }
  --link.ackCountdown;
  if (link.ackCountdown < 0) {
    LANStop(link);
  }
}

}  // namespace KELMASDK

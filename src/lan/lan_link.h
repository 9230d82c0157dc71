// The LAN link: discovery of a platform unit by UDP broadcast, and one JSON motion message per
// processed packet with a watch on the unit's acknowledgements. Update thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "kelma.h"
#include "motion/motion_modes.h"
#include "platform/net_types.h"

namespace KELMASDK {

// The IPv4 interfaces whose broadcast addresses the discovery pings.
using InterfaceList = std::function<std::vector<platform::Ipv4Interface>()>;

// The record of one LAN link, owned by the object's context. LAN mode is active exactly while
// lanSocket is not 0. Written by the update thread only; host threads read lanSocket.
struct LanLink {
  std::atomic<platform::SocketHandle> lanSocket{0};
  platform::Ipv4Endpoint lanLocalAddress{};
  platform::Ipv4Endpoint lanPeerAddress{};
  int32_t lanModel = 0;
  int32_t ackCountdown = 0;
};

// Pings every listed interface's broadcast address and takes the first answer. Leaves
// lanSocket not 0 and lanModel 1 to 3 when a unit answered; lanSocket 0 otherwise. A set
// `stopRequested` (the object is closing) ends the search within 100 ms, with no unit.
void LANStart(LanLink& link, const InterfaceList& listInterfaces,
              const std::atomic<bool>* stopRequested = nullptr);

// Closes the LAN link if it is open; lanModel keeps its value.
void LANStop(LanLink& link);

// Sends a packet copy that the motion pipeline has prepared for the unit found (`finite`: what
// PrepareMotion returned) as one message and counts the unit's acknowledgements; stops LAN mode
// after eleven unacknowledged messages. Nothing is sent, received or logged once LAN mode has
// stopped. True when the message went out.
bool LANSend(LanLink& link, const _kelma_data_packet& packet, bool finite,
             const MotionModes& modes);

// One whole LAN cycle on its own: the motion pipeline on the packet copy for the unit found (with
// modes.targetMap), then LANSend. The engine runs the two as separate stages.
bool LANUpdate(LanLink& link, _kelma_data_packet& packet, const MotionModes& modes);

}  // namespace KELMASDK

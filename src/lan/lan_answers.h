// The texts that the LAN link reads: a unit's answer to the discovery's ping and the unit's
// acknowledgements of motion messages. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/net_types.h"

namespace KELMASDK {

// Bytes read of one datagram; the rest of a longer one is dropped.
constexpr std::size_t kDatagramBuffer = 64;

// The text of a datagram ends at its first zero byte.
std::string_view DatagramText(const char* buffer, std::size_t received) noexcept;

// The LAN model number that an answer names by its marker (the table of controller models);
// NoUnit for a text without one.
int32_t ModelOfAnswer(std::string_view text) noexcept;

// A unit acknowledges a message with a datagram whose text holds kLanAck.
bool IsAcknowledgement(std::string_view text) noexcept;

// Reads one waiting datagram into buffer (kDatagramBuffer bytes) and tells its sender: the byte
// count; 0 for a datagram that was consumed but dropped (empty, too long, a failed receive);
// below 0 when none is waiting.
using DatagramReader =
    std::function<long(char* buffer, std::size_t size, platform::Ipv4Endpoint& sender)>;

// The datagrams waiting for one cycle are read, at most kDrainBound of them; true when one of
// them is an acknowledgement from the unit itself (its own address and port).
constexpr int kDrainBound = 64;
bool DrainAcknowledgements(const DatagramReader& read, const platform::Ipv4Endpoint& unit);

}  // namespace KELMASDK

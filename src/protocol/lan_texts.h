// What a LAN unit and the library say to each other, besides the motion messages' JSON.
#pragma once

#include <cstdint>
#include <string_view>

namespace KELMASDK {

// The unit listens on this UDP port; the library binds the other one when it is free.
inline constexpr uint16_t kLanUnitPort = 33551;
inline constexpr uint16_t kLanLocalPort = 33552;

// The discovery's broadcast; a unit answers it with a text that holds its model's marker.
inline constexpr std::string_view kLanPing = "KELMA-PING";
// Found anywhere in a datagram from the unit: an acknowledgement of a motion message.
inline constexpr std::string_view kLanAck = "ACK";

}  // namespace KELMASDK

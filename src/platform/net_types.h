// Plain IPv4 values shared by the LAN link and the platform's socket layer.
#pragma once

#include <cstdint>

namespace KELMASDK::platform {

// A socket of the platform; 0 means none.
using SocketHandle = std::uintptr_t;

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

// One entry of the system's interface list: the interface's address and netmask.
struct Ipv4Interface {
  uint32_t address = 0;
  uint32_t netmask = 0;
};

}  // namespace KELMASDK::platform

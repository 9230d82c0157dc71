// IPv4 endpoints to and from the system's socket addresses, for the two sides of the socket
// layer (posix/udp.cpp and win32/udp.cpp). Internal to the platform.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "platform/net_types.h"

namespace KELMASDK::platform {

inline sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) noexcept {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

inline Ipv4Endpoint FromSockaddr(const sockaddr_in& address) noexcept {
  return Ipv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace KELMASDK::platform

#include <winsock2.h>
#include <ws2tcpip.h>

#include "unit_socket.h"

namespace KELMASDK::sim::udp {
namespace {

SOCKET Sock(Handle socket) { return static_cast<SOCKET>(socket); }

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

}  // namespace

bool Start() noexcept {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void Stop() noexcept { WSACleanup(); }

Handle Open() noexcept {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  return s == INVALID_SOCKET ? 0 : static_cast<Handle>(s);
}

bool Bind(Handle socket, const Endpoint& local) noexcept {
  const sockaddr_in address = ToSockaddr(local);
  return ::bind(Sock(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool SetNonBlocking(Handle socket) noexcept {
  u_long on = 1;
  return ioctlsocket(Sock(socket), FIONBIO, &on) == 0;
}

Endpoint Bound(Handle socket) noexcept {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

long ReceiveFrom(Handle socket, char* buffer, std::size_t size, Endpoint& from) noexcept {
  sockaddr_in address{};
  int length = sizeof address;
  const int received = ::recvfrom(Sock(socket), buffer, static_cast<int>(size), 0,
                                  reinterpret_cast<sockaddr*>(&address), &length);
  if (received == SOCKET_ERROR) {
    const int code = WSAGetLastError();
    // A send that found no listener leaves WSAECONNRESET here: no datagram, no failure.
    return code == WSAEWOULDBLOCK || code == WSAECONNRESET ? 0 : -1;
  }
  from = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
  return received;
}

bool SendTo(Handle socket, const Endpoint& to, const char* data, std::size_t size) noexcept {
  const sockaddr_in address = ToSockaddr(to);
  return ::sendto(Sock(socket), data, static_cast<int>(size), 0,
                  reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == static_cast<int>(size);
}

void WaitReadable(Handle socket, int timeoutMs) noexcept {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Sock(socket), &set);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::select(0, &set, nullptr, nullptr, &wait);
}

void Close(Handle socket) noexcept {
  if (socket != 0) {
    closesocket(Sock(socket));
  }
}

}  // namespace KELMASDK::sim::udp

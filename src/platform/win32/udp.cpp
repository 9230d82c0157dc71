/*
 * Wraps the Winsock calls that IPv4 datagram traffic needs and turns their error codes into plain
 * results: true or false, 0 for no socket, an empty list or a default endpoint. StartSockets has
 * to succeed before the other calls can work. A socket is then opened, bound and given its
 * options; datagrams leave through SendTo and arrive through either receive call, with
 * WaitReadable to wait for them. The caller owns the handle until CloseSocket.
 */
#include "platform/udp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "platform/socket_address.h"

namespace KELMASDK::platform {
namespace {

// The interface query fills at most 20 entries of 76 bytes.
constexpr int kMaxInterfaces = 20;
static_assert(sizeof(INTERFACE_INFO) == 76);

SOCKET Sock(SocketHandle socket) noexcept { return static_cast<SOCKET>(socket); }

// Winsock takes lengths as int: a size of 3 GiB becomes INT_MAX here, where a plain cast would
// make it negative.
int ClampedSize(std::size_t size) noexcept {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

// Winsock counts successful starts, so each true result needs one StopSockets to balance it.
bool StartSockets() noexcept {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

void StopSockets() noexcept { WSACleanup(); }

std::vector<Ipv4Interface> ListIpv4Interfaces() {
  std::vector<Ipv4Interface> list;
  const SOCKET query = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, 0);
  if (query == INVALID_SOCKET) {
    return list;
  }
  INTERFACE_INFO entries[kMaxInterfaces]{};
  DWORD filled = 0;
  const int result = WSAIoctl(query, SIO_GET_INTERFACE_LIST, nullptr, 0, entries, sizeof entries,
                              &filled, nullptr, nullptr);
  // Closed before the result is looked at, so that the failing path releases the socket too.
  closesocket(query);
  if (result != 0) {
    return list;
  }
  // 152 bytes filled give 152 / 76 = 2 entries.
  DWORD count = filled / sizeof(INTERFACE_INFO);
  if (count > kMaxInterfaces) {
    count = kMaxInterfaces;
  }
  list.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    list.push_back({ntohl(entries[i].iiAddress.AddressIn.sin_addr.s_addr),
                    ntohl(entries[i].iiNetmask.AddressIn.sin_addr.s_addr)});
  }
  return list;
}

SocketHandle OpenUdpSocket() noexcept {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
  return s == INVALID_SOCKET ? 0 : static_cast<SocketHandle>(s);
}

bool BindUdp(SocketHandle socket, const Ipv4Endpoint& local) noexcept {
  const sockaddr_in address = ToSockaddr(local);
  return ::bind(Sock(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool AllowBroadcast(SocketHandle socket) noexcept {
  // Winsock refuses sends to a broadcast address without this permission.
  const BOOL on = TRUE;
  return setsockopt(Sock(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                    sizeof on) == 0;
}

// On a non-blocking socket a receive with nothing queued fails at once, which both receive calls
// report as -1.
bool SetNonBlocking(SocketHandle socket) noexcept {
  u_long on = 1;
  return ioctlsocket(Sock(socket), FIONBIO, &on) == 0;
}

// After a bind to port 0 this tells which port the system chose.
Ipv4Endpoint BoundEndpoint(SocketHandle socket) noexcept {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return {};
  }
  return FromSockaddr(address);
}

bool SendTo(SocketHandle socket, const Ipv4Endpoint& to, const char* data,
            std::size_t size) noexcept {
  const sockaddr_in address = ToSockaddr(to);
  const int sent = ::sendto(Sock(socket), data, ClampedSize(size), 0,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A size that ClampedSize cut cannot equal the count sent, so it gives false as well.
  return sent >= 0 && static_cast<std::size_t>(sent) == size;
}

bool WaitReadable(SocketHandle socket, int timeoutMs) noexcept {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Sock(socket), &readable);
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  // 1500 ms become 1 s above and 500 * 1000 = 500000 us here.
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  const int ready = ::select(0, &readable, nullptr, nullptr, &limit);
  return ready > 0 && FD_ISSET(Sock(socket), &readable);
}

long ReceiveFrom(SocketHandle socket, char* buffer, std::size_t size, Ipv4Endpoint& from) noexcept {
  sockaddr_in address{};
  int length = sizeof address;
  // A datagram longer than the buffer fails with WSAEMSGSIZE and is dropped.
  const int received = ::recvfrom(Sock(socket), buffer, ClampedSize(size), 0,
                                  reinterpret_cast<sockaddr*>(&address), &length);
  // An empty datagram gives 0, and `from` is written only for one with content.
  if (received <= 0) {
    return received < 0 ? -1 : 0;
  }
  from = FromSockaddr(address);
  return received;
}

long ReceiveWaiting(SocketHandle socket, char* buffer, std::size_t size,
                    Ipv4Endpoint& from) noexcept {
  sockaddr_in address{};
  int length = sizeof address;
  const int received = ::recvfrom(Sock(socket), buffer, ClampedSize(size), 0,
                                  reinterpret_cast<sockaddr*>(&address), &length);
  if (received < 0) {
    // A datagram longer than the buffer is consumed and dropped; a port-unreachable report of
    // an earlier send is taken by this receive. Anything else: nothing to read now.
    const int error = WSAGetLastError();
    // Here 0 means that something was used up without giving data, so another datagram may already
    // be queued; ReceiveFrom gives -1 for these errors.
    return error == WSAEMSGSIZE || error == WSAECONNRESET || error == WSAENETRESET ? 0 : -1;
  }
  if (received == 0) {
    return 0;
  }
  from = FromSockaddr(address);
  return received;
}

void CloseSocket(SocketHandle socket) noexcept {
  if (socket != 0) {
    closesocket(Sock(socket));
  }
}

}  // namespace KELMASDK::platform

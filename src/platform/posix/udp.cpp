/*
 * Wraps IPv4 datagram sockets in handles that are the descriptors themselves, with 0 kept free to
 * mean no socket. A caller opens a socket, sets its options and binds it, waits a bounded time in
 * WaitReadable, then takes one datagram with ReceiveFrom or ReceiveWaiting, neither of which
 * blocks. Both go through ReceiveOnce and differ in how they report errors and oversized
 * datagrams. Nothing is remembered here between calls, and the descriptor stays open until
 * CloseSocket.
 */
#include "platform/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/clock.h"
#include "platform/socket_address.h"

namespace KELMASDK::platform {
namespace {

int Fd(SocketHandle socket) noexcept { return static_cast<int>(socket); }

// One receive that never waits, retried on EINTR; `truncated` tells a datagram longer than the
// buffer.
ssize_t ReceiveOnce(SocketHandle socket, char* buffer, std::size_t size, sockaddr_in& address,
                    bool& truncated) noexcept {
  iovec part{buffer, size};
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t received;
  do {
    // MSG_DONTWAIT covers this call alone, so it returns at once even if SetNonBlocking was never
    // used; an empty queue gives -1 with EAGAIN.
    received = ::recvmsg(Fd(socket), &message, MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  truncated = (message.msg_flags & MSG_TRUNC) != 0;
  return received;
}

}  // namespace

// POSIX sockets need no process-wide start-up, so this and StopSockets have nothing to do.
bool StartSockets() noexcept { return true; }

void StopSockets() noexcept {}

std::vector<Ipv4Interface> ListIpv4Interfaces() {
  std::vector<Ipv4Interface> list;
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) {
    return list;
  }
  try {
    for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
      // An interface can be listed without an address or netmask, and other families do not fit
      // sockaddr_in.
      if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr ||
          entry->ifa_addr->sa_family != AF_INET) {
        continue;
      }
      sockaddr_in address{};
      sockaddr_in netmask{};
      std::memcpy(&address, entry->ifa_addr, sizeof address);
      std::memcpy(&netmask, entry->ifa_netmask, sizeof netmask);
      list.push_back({ntohl(address.sin_addr.s_addr), ntohl(netmask.sin_addr.s_addr)});
    }
  } catch (...) {
    // push_back can throw, and the list from getifaddrs must be freed on that path too.
    freeifaddrs(first);
    throw;
  }
  freeifaddrs(first);
  return list;
}

SocketHandle OpenUdpSocket() noexcept {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return 0;
  }
  // Handle 0 means "no socket": a process that closed its standard input could get 0 here.
  if (fd == 0) {
    // Takes the lowest free descriptor from 1 up. Close-on-exec is asked for again because a plain
    // duplicate would lose it.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    if (moved < 0) {
      return 0;
    }
    fd = moved;
  }
  return static_cast<SocketHandle>(fd);
}

bool BindUdp(SocketHandle socket, const Ipv4Endpoint& local) noexcept {
  const sockaddr_in address = ToSockaddr(local);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool AllowBroadcast(SocketHandle socket) noexcept {
  const int on = 1;
  return setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool SetNonBlocking(SocketHandle socket) noexcept {
  // The present flags are read first so that setting O_NONBLOCK keeps the others.
  const int flags = fcntl(Fd(socket), F_GETFL);
  return flags >= 0 && fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

Ipv4Endpoint BoundEndpoint(SocketHandle socket) noexcept {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // After a bind to port 0, this tells which port the system chose.
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return {};
  }
  return FromSockaddr(address);
}

bool SendTo(SocketHandle socket, const Ipv4Endpoint& to, const char* data,
            std::size_t size) noexcept {
  const sockaddr_in address = ToSockaddr(to);
  ssize_t sent;
  do {
    sent = ::sendto(Fd(socket), data, size, MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

bool WaitReadable(SocketHandle socket, int timeoutMs) noexcept {
  // poll rather than select: no FD_SETSIZE limit on the descriptor number.
  const int64_t deadline = MonotonicNowNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
  for (;;) {
    pollfd entry{Fd(socket), POLLIN, 0};
    const int64_t left = deadline - MonotonicNowNs();
    // Rounded up, so 0.2 ms left waits 1 ms instead of spinning with 0. A time-out of zero or less
    // still polls once.
    const int ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    const int ready = ::poll(&entry, 1, ms);
    if (ready > 0) {
      // A pending socket error also counts as readable, since a receive has to take it before the
      // socket is quiet again.
      return (entry.revents & (POLLIN | POLLERR)) != 0;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

long ReceiveFrom(SocketHandle socket, char* buffer, std::size_t size, Ipv4Endpoint& from) noexcept {
  sockaddr_in address{};
  bool truncated = false;
  const ssize_t received = ReceiveOnce(socket, buffer, size, address, truncated);
  // An empty datagram gives 0 and an empty queue -1; `from` is left untouched in both cases.
  if (received <= 0) {
    return received < 0 ? -1 : 0;
  }
  // A datagram longer than the buffer counts as a failed receive, as it does under Winsock.
  if (truncated) {
    return -1;
  }
  from = FromSockaddr(address);
  return static_cast<long>(received);
}

long ReceiveWaiting(SocketHandle socket, char* buffer, std::size_t size,
                    Ipv4Endpoint& from) noexcept {
  sockaddr_in address{};
  bool truncated = false;
  const ssize_t received = ReceiveOnce(socket, buffer, size, address, truncated);
  if (received < 0) {
    // An error that an earlier send left on the socket is taken by this receive; the next one
    // may find a datagram.
    const bool reportTaken = errno == ECONNREFUSED || errno == EHOSTUNREACH ||
                             errno == ENETUNREACH || errno == EHOSTDOWN || errno == ENETDOWN;
    // 0 means something was taken but there is nothing to hand over, so a caller may try again;
    // -1, which includes an empty queue, means stop.
    return reportTaken ? 0 : -1;
  }
  if (received == 0 || truncated) {
    return 0;
  }
  from = FromSockaddr(address);
  return static_cast<long>(received);
}

void CloseSocket(SocketHandle socket) noexcept {
  // The 0 of a failed OpenUdpSocket may be passed here; closing it would hit standard input.
  if (socket != 0) {
    ::close(Fd(socket));
  }
}

}  // namespace KELMASDK::platform

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "unit_socket.h"

namespace KELMASDK::sim::udp {
namespace {

int Fd(Handle socket) { return static_cast<int>(socket); }

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

}  // namespace

bool Start() noexcept { return true; }
void Stop() noexcept {}

Handle Open() noexcept {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd == 0) {
    // 0 means no socket here: moved up.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    fd = moved;
  }
  return fd < 0 ? 0 : static_cast<Handle>(fd);
}

bool Bind(Handle socket, const Endpoint& local) noexcept {
  const sockaddr_in address = ToSockaddr(local);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool SetNonBlocking(Handle socket) noexcept {
  const int flags = fcntl(Fd(socket), F_GETFL);
  return flags >= 0 && fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

Endpoint Bound(Handle socket) noexcept {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

long ReceiveFrom(Handle socket, char* buffer, std::size_t size, Endpoint& from) noexcept {
  sockaddr_in address{};
  iovec part{buffer, size};
  msghdr message{};
  message.msg_name = &address;
  message.msg_namelen = sizeof address;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t received;
  do {
    received = ::recvmsg(Fd(socket), &message, MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received <= 0) {
    return received < 0 && errno != EAGAIN && errno != EWOULDBLOCK ? -1 : 0;
  }
  if ((message.msg_flags & MSG_TRUNC) != 0) {
    return -1;
  }
  from = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
  return static_cast<long>(received);
}

bool SendTo(Handle socket, const Endpoint& to, const char* data, std::size_t size) noexcept {
  const sockaddr_in address = ToSockaddr(to);
  ssize_t sent;
  do {
    sent = ::sendto(Fd(socket), data, size, MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

void WaitReadable(Handle socket, int timeoutMs) noexcept {
  pollfd entry{Fd(socket), POLLIN, 0};
  ::poll(&entry, 1, timeoutMs);
}

void Close(Handle socket) noexcept {
  if (socket != 0) {
    ::close(Fd(socket));
  }
}

}  // namespace KELMASDK::sim::udp

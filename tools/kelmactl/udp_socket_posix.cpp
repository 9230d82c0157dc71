#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "udp_socket.h"

namespace kelmactl {
namespace {

constexpr std::intptr_t kNone = -1;

sockaddr_in SocketAddress(const UdpAddress& address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(address.ip);
  in.sin_port = htons(address.port);
  return in;
}

bool MakeSocket(std::intptr_t& handle, std::string& why) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  handle = fd;
  return true;
}

}  // namespace

bool ResolveHost(const std::string& host, uint32_t& ip, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    why = "the host \"" + host + "\" is not known";
    return false;
  }
  ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

UdpSocket::UdpSocket() : handle_(kNone) {}

UdpSocket::~UdpSocket() {
  if (handle_ != kNone) {
    close(static_cast<int>(handle_));
  }
}

bool UdpSocket::IsOpen() const { return handle_ != kNone; }

bool UdpSocket::Listen(uint16_t port, bool any, std::string& why) {
  if (!MakeSocket(handle_, why)) {
    return false;
  }
  const int fd = static_cast<int>(handle_);
  int size = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  const sockaddr_in in = SocketAddress({any ? INADDR_ANY : kLoopback, port});
  if (bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
    why = std::strerror(errno);
    close(fd);
    handle_ = kNone;
    return false;
  }
  return true;
}

bool UdpSocket::OpenSender(std::string& why) {
  if (!MakeSocket(handle_, why)) {
    return false;
  }
  int size = 4 << 20;
  setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return true;
}

long UdpSocket::Receive(void* buffer, std::size_t capacity, UdpAddress& from) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  const ssize_t got = recvfrom(static_cast<int>(handle_), buffer, capacity, MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&in), &length);
  if (got < 0) {
    return -1;
  }
  from.ip = ntohl(in.sin_addr.s_addr);
  from.port = ntohs(in.sin_port);
  // A datagram longer than the buffer reports its whole length: the caller sees it as too long.
  return static_cast<long>(got);
}

bool UdpSocket::Send(const void* data, std::size_t size, const UdpAddress& to, std::string& why) {
  const sockaddr_in in = SocketAddress(to);
  if (sendto(static_cast<int>(handle_), data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&in), sizeof in) < 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&in), &length);
  return ntohs(in.sin_port);
}

bool WaitForDatagram(const std::vector<UdpSocket*>& sockets, int milliseconds) {
  pollfd fds[16];
  nfds_t count = 0;
  for (UdpSocket* s : sockets) {
    if (count < 16 && s->IsOpen()) {
      fds[count++] = {static_cast<int>(s->Handle()), POLLIN, 0};
    }
  }
  return poll(fds, count, milliseconds) > 0;
}

}  // namespace kelmactl

#include <winsock2.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>

#include "udp_socket.h"

// Not in every mingw-w64 header release.
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace kelmactl {
namespace {

constexpr std::intptr_t kNone = static_cast<std::intptr_t>(INVALID_SOCKET);

// Windows Sockets started once for the program, released at its end.
struct Winsock {
  Winsock() {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started) {
      WSACleanup();
    }
  }
  bool started = false;
};

bool Started() {
  static Winsock winsock;
  return winsock.started;
}

std::string ErrorText(int code) { return "Windows Sockets error " + std::to_string(code); }

sockaddr_in SocketAddress(const UdpAddress& address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(address.ip);
  in.sin_port = htons(address.port);
  return in;
}

bool MakeSocket(std::intptr_t& handle, std::string& why) {
  if (!Started()) {
    why = "Windows Sockets did not start";
    return false;
  }
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    why = ErrorText(WSAGetLastError());
    return false;
  }
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  // A datagram refused by its target must not be reported on this socket's next receive.
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  handle = static_cast<std::intptr_t>(s);
  return true;
}

}  // namespace

bool ResolveHost(const std::string& host, uint32_t& ip, std::string& why) {
  if (!Started()) {
    why = "Windows Sockets did not start";
    return false;
  }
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
    closesocket(static_cast<SOCKET>(handle_));
  }
}

bool UdpSocket::IsOpen() const { return handle_ != kNone; }

bool UdpSocket::Listen(uint16_t port, bool any, std::string& why) {
  if (!MakeSocket(handle_, why)) {
    return false;
  }
  const SOCKET s = static_cast<SOCKET>(handle_);
  int size = 8 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  const sockaddr_in in = SocketAddress({any ? INADDR_ANY : kLoopback, port});
  if (bind(s, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
    why = ErrorText(WSAGetLastError());
    closesocket(s);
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
  setsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_SNDBUF,
             reinterpret_cast<const char*>(&size), sizeof size);
  return true;
}

long UdpSocket::Receive(void* buffer, std::size_t capacity, UdpAddress& from) {
  sockaddr_in in{};
  int length = sizeof in;
  const int got =
      recvfrom(static_cast<SOCKET>(handle_), static_cast<char*>(buffer), static_cast<int>(capacity),
               0, reinterpret_cast<sockaddr*>(&in), &length);
  if (got == SOCKET_ERROR) {
    // A datagram longer than the buffer: its size is at least the buffer's and one more.
    return WSAGetLastError() == WSAEMSGSIZE ? static_cast<long>(capacity) + 1 : -1;
  }
  from.ip = ntohl(in.sin_addr.s_addr);
  from.port = ntohs(in.sin_port);
  return got;
}

bool UdpSocket::Send(const void* data, std::size_t size, const UdpAddress& to, std::string& why) {
  const sockaddr_in in = SocketAddress(to);
  if (sendto(static_cast<SOCKET>(handle_), static_cast<const char*>(data), static_cast<int>(size),
             0, reinterpret_cast<const sockaddr*>(&in), sizeof in) == SOCKET_ERROR) {
    why = ErrorText(WSAGetLastError());
    return false;
  }
  return true;
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in in{};
  int length = sizeof in;
  getsockname(static_cast<SOCKET>(handle_), reinterpret_cast<sockaddr*>(&in), &length);
  return ntohs(in.sin_port);
}

bool WaitForDatagram(const std::vector<UdpSocket*>& sockets, int milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  for (UdpSocket* s : sockets) {
    if (s->IsOpen()) {
      FD_SET(static_cast<SOCKET>(s->Handle()), &readable);
    }
  }
  if (readable.fd_count == 0) {
    Sleep(static_cast<DWORD>(milliseconds));  // select refuses an empty set
    return false;
  }
  timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
  return select(0, &readable, nullptr, nullptr, &wait) > 0;
}

}  // namespace kelmactl

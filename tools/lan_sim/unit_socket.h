// The LAN unit simulator's own UDP sockets: the unit is the device side, so it keeps its own
// system calls (POSIX sockets, or Winsock in the Windows build) rather than the library's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KELMASDK::sim {

// An IPv4 address (host byte order) and port.
struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

namespace udp {

// 0 is no socket.
using Handle = intptr_t;

// Winsock's start and release (nothing elsewhere); Start is false when it cannot.
bool Start() noexcept;
void Stop() noexcept;
Handle Open() noexcept;
bool Bind(Handle socket, const Endpoint& local) noexcept;
bool SetNonBlocking(Handle socket) noexcept;
Endpoint Bound(Handle socket) noexcept;
// The datagram's size, 0 for none waiting, -1 for a failure (a datagram too long counts so).
long ReceiveFrom(Handle socket, char* buffer, std::size_t size, Endpoint& from) noexcept;
bool SendTo(Handle socket, const Endpoint& to, const char* data, std::size_t size) noexcept;
// Waits up to `timeoutMs` for a datagram.
void WaitReadable(Handle socket, int timeoutMs) noexcept;
void Close(Handle socket) noexcept;

}  // namespace udp
}  // namespace KELMASDK::sim

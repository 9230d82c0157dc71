// IPv4 datagram sockets and the system's interface list, for the LAN link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/net_types.h"

namespace KELMASDK::platform {

// Starts the sockets library (Winsock 2.0 on Windows; nothing to do on POSIX). Every call that
// returns true must be matched by one StopSockets.
bool StartSockets() noexcept;
void StopSockets() noexcept;

// The IPv4 interfaces with their netmasks, in the order the system lists them. Empty when the
// query fails and, on Windows, when the system has more than 20 interfaces. Needs started
// sockets.
std::vector<Ipv4Interface> ListIpv4Interfaces();

// A new IPv4 datagram socket; 0 when it cannot be created.
SocketHandle OpenUdpSocket() noexcept;

bool BindUdp(SocketHandle socket, const Ipv4Endpoint& local) noexcept;

// Permission to send to broadcast addresses.
bool AllowBroadcast(SocketHandle socket) noexcept;

bool SetNonBlocking(SocketHandle socket) noexcept;

// The address and port the socket is bound to; port 0 when unknown.
Ipv4Endpoint BoundEndpoint(SocketHandle socket) noexcept;

// Sends one datagram. False when the system refused it.
bool SendTo(SocketHandle socket, const Ipv4Endpoint& to, const char* data,
            std::size_t size) noexcept;

// Waits up to timeoutMs for a datagram (or an error) to be waiting on the socket. False on
// time-out or failure.
bool WaitReadable(SocketHandle socket, int timeoutMs) noexcept;

// Receives one datagram into the buffer and tells its sender; call it on a non-blocking socket
// or after WaitReadable. Returns the number of bytes, or 0 or below for a failed receive:
// nothing waiting, an error, an empty datagram, or one longer than the buffer (which is
// consumed and dropped).
long ReceiveFrom(SocketHandle socket, char* buffer, std::size_t size, Ipv4Endpoint& from) noexcept;

// Receives one datagram if one is already waiting, without waiting and without asking first
// whether one is: the byte count; 0 for one that was consumed but dropped (empty, longer than
// the buffer, or the report of an earlier send that did not arrive); below 0 when none is waiting
// (or the socket cannot be read). The socket must be non-blocking (SetNonBlocking).
long ReceiveWaiting(SocketHandle socket, char* buffer, std::size_t size,
                    Ipv4Endpoint& from) noexcept;

void CloseSocket(SocketHandle socket) noexcept;

}  // namespace KELMASDK::platform

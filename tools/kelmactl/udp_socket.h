// kelmactl's own UDP sockets (IPv4), for play and simulate --game: a socket that listens on a
// port, one that sends without ever waiting, and waiting for datagrams on several. POSIX and
// Win32 each have their file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmactl {

// An IPv4 address and port, in host byte order.
struct UdpAddress {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const UdpAddress&) const = default;
};
std::string ToText(const UdpAddress& address);
inline constexpr uint32_t kLoopback = 0x7f000001u;  // 127.0.0.1
inline bool IsLoopback(uint32_t ip) { return (ip >> 24) == 127; }

// HOST:PORT with HOST a dotted IPv4 address or a name that resolves to one; false with the reason.
bool ResolveTarget(const std::string& text, UdpAddress& address, std::string& why);
// The system's lookup of a dotted IPv4 address or a name; false with the reason.
bool ResolveHost(const std::string& host, uint32_t& ip, std::string& why);

class UdpSocket {
 public:
  UdpSocket();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds the port on every interface (`any`) or on 127.0.0.1 only, non-blocking, with a large
  // receive buffer; false with the reason.
  bool Listen(uint16_t port, bool any, std::string& why);
  // An unbound socket for sending, non-blocking.
  bool OpenSender(std::string& why);
  // One datagram, or -1 when none waits. `from` is its sender.
  long Receive(void* buffer, std::size_t capacity, UdpAddress& from);
  // Sends without waiting; false with the system's error text when the datagram did not go.
  bool Send(const void* data, std::size_t size, const UdpAddress& to, std::string& why);
  uint16_t LocalPort() const;
  bool IsOpen() const;
  std::intptr_t Handle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

// Waits up to `milliseconds` until a datagram waits on one of the sockets; true when one does.
bool WaitForDatagram(const std::vector<UdpSocket*>& sockets, int milliseconds);

}  // namespace kelmactl

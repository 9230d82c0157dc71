// Shared pieces of the LAN link tests: an interface list of loopback only, the
// backlog as text, and a stranger's socket on loopback.
#pragma once

#include <string>
#include <vector>

#include "kelma.h"
#include "lan/lan_link.h"
#include "platform/udp.h"
#include "test_support/backlog.h"

namespace KELMASDK::lantest {

inline constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
inline constexpr uint16_t kUnitPort = 33551;
inline constexpr uint16_t kLibraryPort = 33552;

// The initial packet as a four-axis unit receives it, axis processing on, origin mode off.
inline constexpr const char* kInitialFullMessage =
    "{\"accelAxis123\":0.5,\"accelAxis4\":0.5,\"axis1\":0.5,\"axis2\":0.5,\"axis3\":0.5,"
    "\"axis4\":0.5,\"axis5\":0.0099999997764825821,\"axis6\":0.0099999997764825821,"
    "\"axisProcesser\":true,\"gravityMR\":1,\"heave\":0,\"isOrigin\":false,\"pitch\":0,"
    "\"roll\":0,\"rotationMR\":1,\"speedAxis123\":0.99000000953674316,"
    "\"speedAxis4\":0.99000000953674316,\"surge\":0,\"sway\":0,\"yaw\":0}";

// The same packet as a BRUMLEX unit receives it.
inline constexpr const char* kInitialShortMessage =
    "{\"axis1\":0.5,\"axis2\":0.5,\"speed\":0.99000000953674316,\"vib\":0}";

// The interface list of a host whose only interface is loopback.
inline std::vector<platform::Ipv4Interface> LoopbackInterfaces() {
  return std::vector<platform::Ipv4Interface>{{kLoopback, 0xFF000000}};
}

using test_support::BacklogText;

// A datagram socket on 127.0.0.1 that is not the unit.
class Stranger {
 public:
  Stranger() {
    started_ = platform::StartSockets();
    socket_ = platform::OpenUdpSocket();
    platform::BindUdp(socket_, {kLoopback, 0});
  }
  ~Stranger() {
    platform::CloseSocket(socket_);
    if (started_) {
      platform::StopSockets();
    }
  }
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;

  void Send(const std::string& data, uint16_t port = kLibraryPort) const {
    platform::SendTo(socket_, {kLoopback, port}, data.data(), data.size());
  }
  platform::Ipv4Endpoint Endpoint() const { return platform::BoundEndpoint(socket_); }

 private:
  bool started_ = false;
  platform::SocketHandle socket_ = 0;
};

}  // namespace KELMASDK::lantest

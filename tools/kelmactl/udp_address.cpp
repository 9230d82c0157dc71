// What kelmactl's UDP addresses are as text, on every system; the name lookup is the system's
// (udp_socket_posix.cpp, udp_socket_win32.cpp).
#include <cstdlib>
#include <string>

#include "udp_socket.h"

namespace kelmactl {

std::string ToText(const UdpAddress& address) {
  return std::to_string(address.ip >> 24) + "." + std::to_string((address.ip >> 16) & 255) + "." +
         std::to_string((address.ip >> 8) & 255) + "." + std::to_string(address.ip & 255) + ":" +
         std::to_string(address.port);
}

bool ResolveTarget(const std::string& text, UdpAddress& address, std::string& why) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    why = "\"" + text + "\" is not HOST:PORT";
    return false;
  }
  const std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(port.c_str(), &end, 10);
  if (*end != '\0' || number < 1 || number > 65535) {
    why = "the port of \"" + text + "\" is not 1 to 65535";
    return false;
  }
  uint32_t ip = 0;
  if (!ResolveHost(host, ip, why)) {
    return false;
  }
  address.ip = ip;
  address.port = static_cast<uint16_t>(number);
  return true;
}

}  // namespace kelmactl

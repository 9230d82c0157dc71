// The port list that opens nothing: the names the system lists, with no query sent.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/environment.h"
#include "kelma.h"
#include "log/log.h"

KELMA_EXTERN_C int kelma_seat_list_ports(kelma_seat_info* seats, int capacity) {
  if (capacity < 0 || (seats == nullptr && capacity > 0)) {
    KELMASDK::Debug::Log("The port list needs room for its entries.");
    return KELMA_SEAT_BAD_ARGUMENT;
  }
  try {
    const std::vector<std::string> ports = KELMASDK::SystemEnvironment().listSerialPorts();
    const std::size_t filled = std::min(ports.size(), static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < filled; ++i) {
      kelma_seat_info& info = seats[i];
      info = kelma_seat_info{};
      info.model = -2;
      const std::string& name = ports[i];
      const std::size_t length = std::min(name.size(), sizeof info.port - 1);
      std::memcpy(info.port, name.data(), length);
      info.port[length] = '\0';
    }
    return static_cast<int>(std::min<std::size_t>(ports.size(), 0x7FFFFFFF));
  } catch (const std::exception&) {
    return 0;
  }
}

#include "engine/status_queries.h"

#include <cstring>

namespace KELMASDK {

int QueryState(const ClientContext& context) noexcept {
  const auto connection = context.connection.Borrow();
  if (!connection) {
    return context.running.load() ? Running : -1;
  }
  if (context.lan.lanSocket.load() != 0) {
    return Running;
  }
  return connection->state.load();
}

bool QueryRunning(const ClientContext& context) noexcept {
  const auto connection = context.connection.Borrow();
  if (!connection || context.lan.lanSocket.load() != 0) {
    return true;
  }
  return !IsStartupFailure(connection->state.load());
}

int QueryStatusEXT4(const ClientContext& context) noexcept {
  const auto connection = context.connection.Borrow();
  return connection ? connection->statusEXT4.load() : 0;
}

void CopySerialNumber(const ClientContext& context, char* buffer, std::size_t size) noexcept {
  if (size == 0) {
    return;
  }
  std::size_t length = 0;
  // The serial number is final once the connection has been published.
  if (const auto connection = context.connection.Borrow()) {
    const std::string& serial = connection->serialNumber;
    length = serial.size() < size ? serial.size() : size - 1;
    std::memcpy(buffer, serial.data(), length);
  }
  buffer[length] = '\0';
}

}  // namespace KELMASDK

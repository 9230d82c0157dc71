#include "engine/status_queries.h"

#include <cstring>

namespace KELMASDK {
namespace {

// The connection's states are the public KELMA_STATE_* numbers.
static_assert(NoDevice == KELMA_STATE_NO_DEVICE);
static_assert(UnknownDevice == KELMA_STATE_UNKNOWN_DEVICE);
static_assert(OriginFailed == KELMA_STATE_ORIGIN_FAILED);
static_assert(OriginTimeout == KELMA_STATE_ORIGIN_TIMEOUT);
static_assert(ShutDown == KELMA_STATE_SHUT_DOWN);
static_assert(SerialTimeout == KELMA_STATE_SERIAL_TIMEOUT);
static_assert(Initial == KELMA_STATE_INITIAL);
static_assert(Running == KELMA_STATE_RUNNING);
static_assert(Stopped == KELMA_STATE_STOPPED);
static_assert(Restart == KELMA_STATE_RESTART);

}  // namespace

int QueryState(const ClientContext& context) noexcept {
  const auto connection = context.links.serial.connection.Borrow();
  if (!connection) {
    return context.running.load() ? KELMA_STATE_RUNNING : KELMA_STATE_NOT_OPEN;
  }
  return context.links.Current().OwnState().value_or(connection->state.load());
}

bool QueryRunning(const ClientContext& context) noexcept {
  const auto connection = context.links.serial.connection.Borrow();
  return !connection ||
         !IsStartupFailure(context.links.Current().OwnState().value_or(connection->state.load()));
}

int QueryStatusEXT4(const ClientContext& context) noexcept {
  const auto connection = context.links.serial.connection.Borrow();
  return connection ? connection->statusEXT4.load() : 0;
}

void CopySerialNumber(const ClientContext& context, char* buffer, std::size_t size) noexcept {
  if (size == 0) {
    return;
  }
  std::size_t length = 0;
  // The serial number is final once the connection has been published.
  if (const auto connection = context.links.serial.connection.Borrow()) {
    const std::string& serial = connection->serialNumber;
    length = serial.size() < size ? serial.size() : size - 1;
    std::memcpy(buffer, serial.data(), length);
  }
  buffer[length] = '\0';
}

}  // namespace KELMASDK

// The exported class: each method works on the object's context.
#include <cstring>

#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "kelma.h"

namespace KELMASDK {
namespace {

constexpr const char* kVersion = "1.4.0";

}  // namespace

KELMA::KELMA() : context(new ClientContext()) {}

KELMA::~KELMA() {
  try {
    Close();
  } catch (...) {
    // Close fails only when the thread machinery does; the context goes all the same.
  }
  delete context;
}

int KELMA::Open() { return KELMASDK::Open(*context); }
int KELMA::Close() { return KELMASDK::Close(*context); }
int KELMA::Write(const _kelma_data_packet* packet) { return KELMASDK::Write(*context, packet); }

void KELMA::SetCallbackUpdateFunction(void (*callback)()) {
  KELMASDK::SetCallbackUpdateFunction(*context, callback);
}

void KELMA::SetOriginMode(bool on) { KELMASDK::SetOriginMode(*context, on); }
bool KELMA::GetOriginMode() { return context->originMode.load(); }
void KELMA::SetAxisProcessingMode(bool on) { KELMASDK::SetAxisProcessingMode(*context, on); }
bool KELMA::GetAxisProcessingMode() { return context->axisProcessing.load(); }

const char* KELMA::GetKELMASerialNumber() const {
  // One buffer per calling thread: the text stays valid until this thread's next call, and
  // calls from several threads cannot tear each other's copy.
  thread_local char buffer[64];
  buffer[0] = '\0';
  if (const DeviceConnection* connection = context->connection.load()) {
    const std::string& serial = connection->serialNumber;
    const std::size_t length = serial.size() < sizeof(buffer) ? serial.size() : sizeof(buffer) - 1;
    std::memcpy(buffer, serial.data(), length);
    buffer[length] = '\0';
  }
  return buffer;
}

int KELMA::GetState() {
  const DeviceConnection* connection = context->connection.load();
  if (connection == nullptr) {
    return context->running.load() ? Running : -1;
  }
  if (context->lanSocket.load() != 0) {
    return Running;
  }
  return connection->state.load();
}

const char* KELMA::GetVersion() const { return kVersion; }

bool KELMA::IsRunning() const {
  const DeviceConnection* connection = context->connection.load();
  if (connection == nullptr || context->lanSocket.load() != 0) {
    return true;
  }
  return connection->state.load() > Initial;
}

int KELMA::GetStatusEXT4() const {
  const DeviceConnection* connection = context->connection.load();
  return connection == nullptr ? 0 : connection->statusEXT4.load();
}

}  // namespace KELMASDK

// The exported class: each method works on the object's context.
#include "kelma.h"

#include <exception>

#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/profile_operations.h"
#include "engine/report_queries.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"

namespace KELMASDK {
namespace {

constexpr const char* kVersion = KELMA_VERSION_STRING;

}  // namespace

KELMA::KELMA() : context(new ClientContext()) {}

KELMA::~KELMA() { Destroy(context); }

int KELMA::Open() { return KELMASDK::Open(*context); }
int KELMA::Close() { return KELMASDK::Close(*context); }
int KELMA::Write(const _kelma_data_packet* packet) { return KELMASDK::Write(*context, packet); }

int KELMA::WriteTelemetry(const kelma_telemetry* telemetry) {
  return KELMASDK::WriteTelemetry(*context, telemetry);
}
int KELMA::GetPose(kelma_pose* pose) const { return KELMASDK::GetPose(*context, pose); }
int KELMA::SetCueing(const kelma_cueing* parameters) {
  return KELMASDK::SetCueing(*context, parameters);
}
int KELMA::GetCueing(kelma_cueing* parameters) const {
  return KELMASDK::GetCueing(*context, parameters);
}
int KELMA::StopCueing() { return KELMASDK::StopCueing(*context); }
uint64_t KELMA::GetCueingClamps() const { return KELMASDK::GetCueingClamps(*context); }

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
  CopySerialNumber(*context, buffer, sizeof(buffer));
  return buffer;
}

int KELMA::GetState() { return QueryState(*context); }
const char* KELMA::GetVersion() const { return kVersion; }
bool KELMA::IsRunning() const { return QueryRunning(*context); }
int KELMA::GetStatusEXT4() const { return QueryStatusEXT4(*context); }

int KELMA::StartRecording(const char* path) {
  if (path == nullptr) {
    return -1;
  }
  try {
    return context->recorder.Start(path);
  } catch (const std::exception&) {
    return -1;
  }
}

int KELMA::StopRecording() { return context->recorder.Stop(); }

int KELMA::LoadProfile(const char* path) {
  if (path == nullptr) {
    return -1;
  }
  try {
    return KELMASDK::LoadProfile(*context, path);
  } catch (const std::exception&) {
    return -1;
  }
}

int KELMA::SetHostTimeout(int milliseconds) {
  return KELMASDK::SetHostTimeout(*context, milliseconds);
}
int KELMA::GetHostTimeout() const { return KELMASDK::GetHostTimeout(*context); }
bool KELMA::IsParked() const { return KELMASDK::IsParked(*context); }
void KELMA::SetReconnect(bool on) { KELMASDK::SetReconnect(*context, on); }
bool KELMA::GetReconnect() const { return KELMASDK::GetReconnect(*context); }
bool KELMA::IsReady() const { return KELMASDK::IsReady(*context); }

int KELMA::GetSeatInfo(kelma_seat_info* info) const {
  return KELMASDK::GetSeatInfo(*context, info);
}
int KELMA::ReadCycles(kelma_cycle_report* out, int capacity) {
  return ReadCycleReports(*context, out, capacity);
}

}  // namespace KELMASDK

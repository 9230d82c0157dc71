// The flat C functions, on one library-wide instance. No exception leaves them.
#include <exception>
#include <mutex>

#include "api/shared_instance.h"
#include "kelma.h"

using KELMASDK::KELMA;

namespace {

// Constant-initialized: usable from any thread at any time, before and after main too.
KELMASDK::SharedInstance<KELMA> shared;

}  // namespace

KELMA_EXTERN_C int kelmaOpen(void) {
  try {
    const std::lock_guard<std::mutex> lock(shared.Lifecycle());
    if (shared.Current() != nullptr) {
      return -1;
    }
    auto* created = new KELMA();
    // Published before Open, so that kelmaClose is needed even when Open fails.
    shared.Publish(created);
    return created->Open();
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelmaClose(void) {
  try {
    const std::lock_guard<std::mutex> lock(shared.Lifecycle());
    KELMA* current = shared.Current();
    if (current == nullptr) {
      return -1;
    }
    // Calls of other threads go on acting on the instance while it closes.
    const int result = current->Close();
    shared.Withdraw();
    delete current;
    return result;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelmaWrite(const _kelma_data_packet* packet) {
  const auto current = shared.Borrow();
  return current ? current->Write(packet) : -1;
}

KELMA_EXTERN_C void kelmaSetOriginMode(bool on) {
  if (const auto current = shared.Borrow()) {
    current->SetOriginMode(on);
  }
}

KELMA_EXTERN_C bool kelmaGetOriginMode(void) {
  const auto current = shared.Borrow();
  return current && current->GetOriginMode();
}

KELMA_EXTERN_C void kelmaSetAxisProcessingMode(bool on) {
  if (const auto current = shared.Borrow()) {
    current->SetAxisProcessingMode(on);
  }
}

KELMA_EXTERN_C bool kelmaGetAxisProcessingMode(void) {
  const auto current = shared.Borrow();
  return current && current->GetAxisProcessingMode();
}

KELMA_EXTERN_C int kelmaGetState(void) {
  const auto current = shared.Borrow();
  return current ? current->GetState() : -1;
}

KELMA_EXTERN_C int kelmaGetStatusEXT4(void) {
  const auto current = shared.Borrow();
  return current ? current->GetStatusEXT4() : 0;
}

KELMA_EXTERN_C const char* kelmaGetVersion(void) {
  const auto current = shared.Borrow();
  return current ? current->GetVersion() : "";
}

KELMA_EXTERN_C bool kelmaIsRunning(void) {
  const auto current = shared.Borrow();
  return !current || current->IsRunning();
}

KELMA_EXTERN_C int kelmaStartRecording(const char* path) {
  const auto current = shared.Borrow();
  return current ? current->StartRecording(path) : -1;
}

KELMA_EXTERN_C int kelmaStopRecording(void) {
  const auto current = shared.Borrow();
  return current ? current->StopRecording() : -1;
}

KELMA_EXTERN_C const char* kelmaGetSerialNumber(void) {
  KELMA* current = instance.load();
  return current == nullptr ? "" : current->GetKELMASerialNumber();
}

KELMA_EXTERN_C int kelmaSetCallbackUpdateFunction(void (*callback)(void)) {
  KELMA* current = instance.load();
  if (current == nullptr) {
    return -1;
  }
  try {
    current->SetCallbackUpdateFunction(callback);
  } catch (const std::exception&) {
    // The update mutex could not be locked.
    return -1;
  }
  return 0;
}

KELMA_EXTERN_C int kelmaSetHostTimeout(int milliseconds) {
  KELMA* current = instance.load();
  return current == nullptr ? -1 : current->SetHostTimeout(milliseconds);
}

KELMA_EXTERN_C int kelmaGetHostTimeout(void) {
  KELMA* current = instance.load();
  return current == nullptr ? 0 : current->GetHostTimeout();
}

KELMA_EXTERN_C bool kelmaIsParked(void) {
  KELMA* current = instance.load();
  return current != nullptr && current->IsParked();
}

KELMA_EXTERN_C void kelmaSetReconnect(bool on) {
  if (KELMA* current = instance.load()) {
    current->SetReconnect(on);
  }
}

KELMA_EXTERN_C bool kelmaGetReconnect(void) {
  KELMA* current = instance.load();
  return current != nullptr && current->GetReconnect();
}

KELMA_EXTERN_C bool kelmaIsReady(void) {
  KELMA* current = instance.load();
  return current != nullptr && current->IsReady();
}

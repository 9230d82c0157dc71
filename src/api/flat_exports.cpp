// The flat C functions, on one library-wide instance. No exception leaves them.
#include <atomic>
#include <exception>

#include "kelma.h"

using KELMASDK::KELMA;

namespace {

std::atomic<KELMA*> instance{nullptr};

}  // namespace

KELMA_EXTERN_C int kelmaOpen(void) {
  if (instance.load() != nullptr) {
    return -1;
  }
  try {
    auto* created = new KELMA();
    // Stored before Open, so that kelmaClose is needed even when Open fails.
    instance.store(created);
    return created->Open();
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelmaClose(void) {
  KELMA* current = instance.load();
  if (current == nullptr) {
    return -1;
  }
  int result = -1;
  try {
    result = current->Close();
  } catch (const std::exception&) {
    return -1;
  }
  instance.store(nullptr);
  delete current;
  return result;
}

KELMA_EXTERN_C int kelmaWrite(const _kelma_data_packet* packet) {
  KELMA* current = instance.load();
  return current == nullptr ? -1 : current->Write(packet);
}

KELMA_EXTERN_C void kelmaSetOriginMode(bool on) {
  if (KELMA* current = instance.load()) {
    current->SetOriginMode(on);
  }
}

KELMA_EXTERN_C bool kelmaGetOriginMode(void) {
  KELMA* current = instance.load();
  return current != nullptr && current->GetOriginMode();
}

KELMA_EXTERN_C void kelmaSetAxisProcessingMode(bool on) {
  if (KELMA* current = instance.load()) {
    current->SetAxisProcessingMode(on);
  }
}

KELMA_EXTERN_C bool kelmaGetAxisProcessingMode(void) {
  KELMA* current = instance.load();
  return current != nullptr && current->GetAxisProcessingMode();
}

KELMA_EXTERN_C int kelmaGetState(void) {
  KELMA* current = instance.load();
  return current == nullptr ? -1 : current->GetState();
}

KELMA_EXTERN_C int kelmaGetStatusEXT4(void) {
  KELMA* current = instance.load();
  return current == nullptr ? 0 : current->GetStatusEXT4();
}

KELMA_EXTERN_C const char* kelmaGetVersion(void) {
  KELMA* current = instance.load();
  return current == nullptr ? "" : current->GetVersion();
}

KELMA_EXTERN_C bool kelmaIsRunning(void) {
  KELMA* current = instance.load();
  return current == nullptr || current->IsRunning();
}

KELMA_EXTERN_C int kelmaStartRecording(const char* path) {
  KELMA* current = instance.load();
  return current == nullptr ? -1 : current->StartRecording(path);
}

KELMA_EXTERN_C int kelmaStopRecording(void) {
  KELMA* current = instance.load();
  return current == nullptr ? -1 : current->StopRecording();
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

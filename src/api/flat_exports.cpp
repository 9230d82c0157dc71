// The flat C functions, on one library-wide instance. No exception leaves them.
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/shared_slot.h"
#include "kelma.h"

using KELMASDK::KELMA;

namespace {

// Constant-initialized: usable from any thread at any time, before and after main too.
KELMASDK::SharedSlot<KELMA> shared;
// Opening and closing take this lock, one at a time.
std::mutex lifecycle;
// Set while kelmaClose holds the lifecycle lock and waits for the update thread.
std::atomic<bool> closing{false};

// The lifecycle lock, or none when a close is under way: an open or close from the update
// callback must not wait for a close that waits for that very thread, and any call racing a
// close gets the answer of an instance that is open (Open) or already going (Close).
std::unique_lock<std::mutex> LockUnlessClosing() {
  std::unique_lock<std::mutex> lock(lifecycle, std::defer_lock);
  // Polled rather than blocked on, so that a close that begins meanwhile is seen.
  while (!lock.try_lock() && !closing.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return lock;
}

}  // namespace

KELMA_EXTERN_C int kelmaOpen(void) {
  try {
    const std::unique_lock<std::mutex> lock = LockUnlessClosing();
    if (!lock.owns_lock() || shared.Current() != nullptr) {
      return -1;
    }
    auto* created = new KELMA();
    // Published before Open, so that kelmaClose is needed even when Open fails.
    shared.Replace(created);
    return created->Open();
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelmaClose(void) {
  try {
    const std::unique_lock<std::mutex> lock = LockUnlessClosing();
    KELMA* current = lock.owns_lock() ? shared.Current() : nullptr;
    if (current == nullptr) {
      return -1;
    }
    // Calls of other threads go on acting on the instance while it closes; a Close from the
    // update callback throws here.
    closing.store(true);
    int result = -1;
    try {
      result = current->Close();
    } catch (...) {
      closing.store(false);
      throw;
    }
    shared.Replace(nullptr);
    delete current;
    closing.store(false);
    return result;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelmaWrite(const _kelma_data_packet* packet) {
  const auto current = shared.Borrow();
  return current ? current->Write(packet) : -1;
}

KELMA_EXTERN_C int kelmaWriteTelemetry(const kelma_telemetry* telemetry) {
  const auto current = shared.Borrow();
  return current ? current->WriteTelemetry(telemetry) : -1;
}

KELMA_EXTERN_C int kelmaGetPose(kelma_pose* pose) {
  const auto current = shared.Borrow();
  return current ? current->GetPose(pose) : -1;
}

KELMA_EXTERN_C int kelmaSetCueing(const kelma_cueing* parameters) {
  try {
    const auto current = shared.Borrow();
    return current ? current->SetCueing(parameters) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelmaGetCueing(kelma_cueing* parameters) {
  const auto current = shared.Borrow();
  return current ? current->GetCueing(parameters) : -1;
}

KELMA_EXTERN_C int kelmaStopCueing(void) {
  const auto current = shared.Borrow();
  return current ? current->StopCueing() : -1;
}

KELMA_EXTERN_C uint64_t kelmaGetCueingClamps(void) {
  const auto current = shared.Borrow();
  return current ? current->GetCueingClamps() : 0;
}

KELMA_EXTERN_C int kelmaSetSafety(const kelma_safety* safety) {
  try {
    const auto current = shared.Borrow();
    return current ? current->SetSafety(safety) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelmaGetSafety(kelma_safety* safety) {
  const auto current = shared.Borrow();
  return current ? current->GetSafety(safety) : -1;
}

KELMA_EXTERN_C int kelmaGetSafetyCuts(uint64_t* counts, int capacity) {
  const auto current = shared.Borrow();
  return current ? current->GetSafetyCuts(counts, capacity) : -1;
}

// A borrow is atomic operations only: safe from a signal handler.
KELMA_EXTERN_C int kelmaStop(void) {
  const auto current = shared.Borrow();
  return current ? current->Stop() : -1;
}

KELMA_EXTERN_C int kelmaResume(void) {
  const auto current = shared.Borrow();
  return current ? current->Resume() : -1;
}

KELMA_EXTERN_C int kelmaGetStopState(void) {
  const auto current = shared.Borrow();
  return current ? current->GetStopState() : KELMA_STOP_NONE;
}

KELMA_EXTERN_C int kelmaSetLocalChannel(const char* name) {
  try {
    const auto current = shared.Borrow();
    return current ? current->SetLocalChannel(name) : -1;
  } catch (const std::exception&) {
    return -1;
  }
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

KELMA_EXTERN_C int kelmaLoadProfile(const char* path) {
  const auto current = shared.Borrow();
  return current ? current->LoadProfile(path) : -1;
}

KELMA_EXTERN_C int kelmaStopRecording(void) {
  const auto current = shared.Borrow();
  return current ? current->StopRecording() : -1;
}

KELMA_EXTERN_C const char* kelmaGetSerialNumber(void) {
  const auto current = shared.Borrow();
  return current ? current->GetKELMASerialNumber() : "";
}

KELMA_EXTERN_C int kelmaSetCallbackUpdateFunction(void (*callback)(void)) {
  const auto current = shared.Borrow();
  if (!current) {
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
  const auto current = shared.Borrow();
  return current ? current->SetHostTimeout(milliseconds) : -1;
}

KELMA_EXTERN_C int kelmaGetHostTimeout(void) {
  const auto current = shared.Borrow();
  return current ? current->GetHostTimeout() : 0;
}

KELMA_EXTERN_C bool kelmaIsParked(void) {
  const auto current = shared.Borrow();
  return current && current->IsParked();
}

KELMA_EXTERN_C void kelmaSetReconnect(bool on) {
  if (const auto current = shared.Borrow()) {
    current->SetReconnect(on);
  }
}

KELMA_EXTERN_C bool kelmaGetReconnect(void) {
  const auto current = shared.Borrow();
  return current && current->GetReconnect();
}

KELMA_EXTERN_C int kelmaGetSeatInfo(kelma_seat_info* info) {
  const auto current = shared.Borrow();
  return current ? current->GetSeatInfo(info) : -1;
}

KELMA_EXTERN_C int kelmaReadCycles(kelma_cycle_report* out, int capacity) {
  const auto current = shared.Borrow();
  return current ? current->ReadCycles(out, capacity) : -1;
}

KELMA_EXTERN_C bool kelmaIsReady(void) {
  const auto current = shared.Borrow();
  return current && current->IsReady();
}

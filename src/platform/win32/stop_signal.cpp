#include "platform/stop_signal.h"

#include <windows.h>

namespace KELMASDK::platform {

// A manual-reset event: set, it stays set for every wait until Clear.
StopSignal::StopSignal() noexcept {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  handle_ = event == nullptr ? kNoStopSignal : reinterpret_cast<StopSignalHandle>(event);
}

StopSignal::~StopSignal() {
  if (handle_ != kNoStopSignal) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
}

void StopSignal::Raise() noexcept {
  if (handle_ != kNoStopSignal) {
    SetEvent(reinterpret_cast<HANDLE>(handle_));
  }
}

void StopSignal::Clear() noexcept {
  if (handle_ != kNoStopSignal) {
    ResetEvent(reinterpret_cast<HANDLE>(handle_));
  }
}

}  // namespace KELMASDK::platform

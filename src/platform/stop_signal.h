// A signal that a closing object raises once and that the port waits of its link watch, so that
// a wait blocked on the port wakes at the moment of the close rather than at its own time-out.
#pragma once

#include <cstdint>

namespace KELMASDK::platform {

// What a port wait watches: an eventfd on POSIX, an event on Windows; kNoStopSignal for none.
using StopSignalHandle = std::intptr_t;
inline constexpr StopSignalHandle kNoStopSignal = -1;

class StopSignal {
 public:
  // Without the system's object (out of descriptors) the handle is kNoStopSignal: waits then
  // see a stop only at their own time-outs.
  StopSignal() noexcept;
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Raised stays raised until Clear: every wait that watches it returns at once. Never blocks;
  // safe from any thread.
  void Raise() noexcept;
  void Clear() noexcept;
  StopSignalHandle Handle() const noexcept { return handle_; }

 private:
  StopSignalHandle handle_ = kNoStopSignal;
};

}  // namespace KELMASDK::platform

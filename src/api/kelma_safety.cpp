// The safety limiter and the software stop: the class's methods, the flat functions on the
// library-wide instance and the seat handle's. No exception leaves the flat functions; Stop and
// Resume stay async-signal-safe all the way (a borrow of the instance is atomic operations).
#include <exception>

#include "api/seat_handle.h"
#include "engine/safety_operations.h"
#include "kelma.h"
#include "log/seat_log.h"

namespace KELMASDK {

int KELMA::SetSafety(const kelma_safety* safety) { return KELMASDK::SetSafety(*context, safety); }
int KELMA::GetSafety(kelma_safety* safety) const { return KELMASDK::GetSafety(*context, safety); }
int KELMA::GetSafetyCuts(uint64_t* counts, int capacity) const {
  return KELMASDK::GetSafetyCuts(*context, counts, capacity);
}
int KELMA::Stop() noexcept { return StopSeat(*context); }
int KELMA::Resume() noexcept { return ResumeSeat(*context); }
int KELMA::GetStopState() const noexcept { return KELMASDK::GetStopState(*context); }

}  // namespace KELMASDK

KELMA_EXTERN_C int kelma_safety_defaults(int actuators, kelma_safety* safety) {
  return KELMASDK::SafetyDefaultsFor(actuators, safety);
}

KELMA_EXTERN_C int kelma_seat_set_safety(kelma_seat* seat, const kelma_safety* safety) {
  if (seat == nullptr) {
    return -1;
  }
  try {
    // A refused field is named in the handle's own messages too.
    const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
    return KELMASDK::SetSafety(*seat->context, safety);
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_seat_get_safety(kelma_seat* seat, kelma_safety* safety) {
  return seat != nullptr ? KELMASDK::GetSafety(*seat->context, safety) : -1;
}

KELMA_EXTERN_C int kelma_seat_get_safety_cuts(kelma_seat* seat, uint64_t* counts, int capacity) {
  return seat != nullptr ? KELMASDK::GetSafetyCuts(*seat->context, counts, capacity) : -1;
}

KELMA_EXTERN_C int kelma_seat_stop(kelma_seat* seat) {
  return seat != nullptr ? KELMASDK::StopSeat(*seat->context) : -1;
}

KELMA_EXTERN_C int kelma_seat_resume(kelma_seat* seat) {
  return seat != nullptr ? KELMASDK::ResumeSeat(*seat->context) : -1;
}

KELMA_EXTERN_C int kelma_seat_get_stop_state(kelma_seat* seat) {
  return seat != nullptr ? KELMASDK::GetStopState(*seat->context) : KELMA_STOP_NONE;
}

// Motion cueing through a seat handle: the library-wide instance's cueing calls, for the
// handle's own context. No exception leaves these functions.
#include <exception>

#include "api/seat_handle.h"
#include "engine/cueing.h"
#include "log/seat_log.h"

KELMA_EXTERN_C int kelma_seat_write_telemetry(kelma_seat* seat, const kelma_telemetry* telemetry) {
  return seat != nullptr ? KELMASDK::WriteTelemetry(*seat->context, telemetry) : -1;
}

KELMA_EXTERN_C int kelma_seat_get_pose(kelma_seat* seat, kelma_pose* pose) {
  return seat != nullptr ? KELMASDK::GetPose(*seat->context, pose) : -1;
}

KELMA_EXTERN_C int kelma_seat_set_cueing(kelma_seat* seat, const kelma_cueing* parameters) {
  if (seat == nullptr) {
    return -1;
  }
  try {
    // A refused field is named in the handle's own messages too.
    const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
    return KELMASDK::SetCueing(*seat->context, parameters);
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_seat_get_cueing(kelma_seat* seat, kelma_cueing* parameters) {
  return seat != nullptr ? KELMASDK::GetCueing(*seat->context, parameters) : -1;
}

KELMA_EXTERN_C int kelma_seat_stop_cueing(kelma_seat* seat) {
  return seat != nullptr ? KELMASDK::StopCueing(*seat->context) : -1;
}

KELMA_EXTERN_C uint64_t kelma_seat_get_cueing_clamps(kelma_seat* seat) {
  return seat != nullptr ? KELMASDK::GetCueingClamps(*seat->context) : 0;
}

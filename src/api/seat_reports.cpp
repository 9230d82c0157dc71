// The seat handles' questions about what they drive: the seat and the cycle reports; and the
// log-level callbacks.
#include "api/seat_handle.h"
#include "engine/report_queries.h"
#include "kelma.h"
#include "log/log.h"

KELMA_EXTERN_C int kelma_seat_get_info(kelma_seat* seat, kelma_seat_info* info) {
  return seat != nullptr ? KELMASDK::GetSeatInfo(*seat->context, info) : -1;
}

KELMA_EXTERN_C int kelma_seat_read_cycles(kelma_seat* seat, kelma_cycle_report* out, int capacity) {
  return seat != nullptr ? KELMASDK::ReadCycleReports(*seat->context, out, capacity) : -1;
}

KELMA_EXTERN_C int kelma_seat_set_log_level_callback(kelma_seat* seat,
                                                     kelma_log_level_callback callback,
                                                     void* user) {
  if (seat == nullptr) {
    return -1;
  }
  seat->context->log.SetLevelCallback(callback, user);
  return 0;
}

KELMA_EXTERN_C void kelma_set_log_level_callback(kelma_log_level_callback callback, void* user) {
  KELMASDK::logging::SetLibraryLevelCallback(callback, user);
}

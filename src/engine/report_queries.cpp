#include "engine/report_queries.h"

#include <cstring>
#include <exception>

#include "engine/cycle_link.h"

namespace KELMASDK {

int GetSeatInfo(const ClientContext& context, kelma_seat_info* info) noexcept {
  if (info == nullptr || !context.running.load()) {
    return -1;
  }
  const DrivenSeat seat = context.reports.seat.Load();
  if (!seat.known || (seat.info.lan != 0 && !context.links.Current().Active())) {
    return -1;
  }
  *info = seat.info;
  return 0;
}

int ReadCycleReports(ClientContext& context, kelma_cycle_report* out, int capacity) noexcept {
  if (out == nullptr || capacity < 1) {
    return -1;
  }
  uint32_t stride = 0;
  std::memcpy(&stride, out, sizeof(stride));
  if (stride < sizeof(kelma_cycle_report) || stride % 8 != 0 || stride > kMaxReportStride) {
    return -1;
  }
  try {
    return context.reports.ring.Read(reinterpret_cast<unsigned char*>(out), stride, capacity);
  } catch (const std::exception&) {
    return -1;  // the readers' lock failed
  }
}

}  // namespace KELMASDK

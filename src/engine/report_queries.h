// What a host asks about the seat a context drives: the seat itself and the cycle reports.
#pragma once

#include "engine/client_context.h"
#include "kelma.h"

namespace KELMASDK {

// Fills `info` with the seat the running loop drives; -1 for a null `info`, or when no loop
// runs (not open, still starting up, reconnecting, ended) or the LAN unit has been dropped.
int GetSeatInfo(const ClientContext& context, kelma_seat_info* info) noexcept;

// The unread cycle reports into out[0 .. capacity - 1], with out[0].size as the stride (at
// least sizeof(kelma_cycle_report), a multiple of 8, at most kMaxReportStride); -1 for a null
// `out`, a capacity below 1 or a wrong size.
int ReadCycleReports(ClientContext& context, kelma_cycle_report* out, int capacity) noexcept;

inline constexpr uint32_t kMaxReportStride = 4096;

}  // namespace KELMASDK

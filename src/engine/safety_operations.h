// The host's calls for the safety limiter and the software stop, on a context.
#pragma once

#include <cstdint>

#include "engine/client_context.h"
#include "kelma.h"

namespace KELMASDK {

// -1 and nothing changed for null, a wrong size or a field out of range (logged with its name).
int SetSafety(ClientContext& context, const kelma_safety* safety);
int GetSafety(const ClientContext& context, kelma_safety* safety) noexcept;
int SafetyDefaultsFor(int actuators, kelma_safety* safety) noexcept;
int GetSafetyCuts(const ClientContext& context, uint64_t* counts, int capacity) noexcept;

// Async-signal-safe: an atomic store, and the update thread's wake-up.
int StopSeat(ClientContext& context) noexcept;
int ResumeSeat(ClientContext& context) noexcept;
int GetStopState(const ClientContext& context) noexcept;

}  // namespace KELMASDK

// The host's safety settings of a KELMA object: host watchdog, reconnection, readiness.
#pragma once

#include <cstdint>

#include "engine/client_context.h"

namespace KELMASDK {

inline constexpr int kHostTimeoutOff = 0;
inline constexpr int kMinHostTimeoutMs = 50;
inline constexpr int kMaxHostTimeoutMs = 60'000;

// 0 switches the watchdog off, 50 to 60000 arm it (the time-out then counts from now, or from
// a later Write); anything else returns -1 and changes nothing. Arming or changing the value
// wakes the loop to wait with the new deadline; that sends nothing. Never waits for a cycle;
// safe from the update callback.
int SetHostTimeout(ClientContext& context, int milliseconds) noexcept;
int GetHostTimeout(const ClientContext& context) noexcept;
bool IsParked(const ClientContext& context) noexcept;
void SetReconnect(ClientContext& context, bool on) noexcept;
bool GetReconnect(const ClientContext& context) noexcept;
bool IsReady(const ClientContext& context) noexcept;

}  // namespace KELMASDK

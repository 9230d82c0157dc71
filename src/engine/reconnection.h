// Looking for a lost serial controller again, on the update thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/client_context.h"

namespace KELMASDK {

// Waits until the deadline on the monotonic clock, or less when a stop is requested; true
// when a stop is requested. Writes wake it without ending it.
bool WaitForStopUntil(PacketExchange& exchange, int64_t deadlineNs) noexcept;

// Sleeps for `durationNs`, or less when a stop is requested; false when one was.
bool PauseUnlessStopped(PacketExchange& exchange, int64_t durationNs) noexcept;

// The pause between the start steps that a start-up repeats after start-up errors: a stop
// request ends it, and the start-up with it.
RetryPause StartUpPause(PacketExchange& exchange);

// Logs "Reconnecting to the KELMA.", closes the port, then every reconnection interval runs the
// whole discovery (remembered port first, then the port list; never the LAN discovery) and,
// when a controller answers, its whole start-up. Returns true once a start-up has reached
// Running and its settling second has passed: the new connection is published. Returns false
// as soon as a stop is requested. A start-up that fails logs its state's message, closes the
// port and waits for the next attempt.
bool Reconnect(ClientContext& context);

}  // namespace KELMASDK

// The host-side operations of a KELMA object, on its context.
#pragma once

#include "engine/client_context.h"

namespace KELMASDK {

// Creates the serial link (discovery runs in this thread) and starts the update thread.
// Returns -1, touching nothing, when an update thread was started and not yet waited for.
int Open(ClientContext& context);
// As Open, but returns at once: the discovery runs on the update thread before the start-up.
// A stop request ends the discovery between two probes and each probe's reads.
int OpenInBackground(ClientContext& context);
// Requests the stop and waits for the update thread; 0 at once when there is none.
int Close(ClientContext& context);
// Copies the packet into the slot and wakes the update thread; -1 for a null packet.
int Write(ClientContext& context, const _kelma_data_packet* packet) noexcept;
void SetCallbackUpdateFunction(ClientContext& context, void (*callback)());
void SetOriginMode(ClientContext& context, bool on) noexcept;
// The origin mode with its count, as SetOriginMode, but no cycle of its own: for a change that
// a Write right after hands over with its packet.
void StoreOriginMode(ClientContext& context, bool on) noexcept;
void SetAxisProcessingMode(ClientContext& context, bool on) noexcept;

// Closes and frees the context. Called from the update callback of the same object, it cannot
// wait for its own thread: it requests the stop, and the update thread frees the context as it
// ends.
void Destroy(ClientContext* context) noexcept;

}  // namespace KELMASDK

// The update thread of a KELMA object and the cycles it runs.
#pragma once

#include <memory>

#include "engine/client_context.h"

namespace KELMASDK {

// The body of the update thread: connection start-up, the first link that comes up, the loop of
// cycle stages, the stop path.
void ThreadUpdate(ClientContext& context);

// Logs the message of the state that the context's link reports (nothing in LAN mode).
void LogError(const ClientContext& context);

}  // namespace KELMASDK

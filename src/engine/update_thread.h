// The update thread of a KELMA object and the cycles it runs.
#pragma once

#include <memory>

#include "engine/client_context.h"

namespace KELMASDK {

// The body of the update thread: connection start-up, the first link that comes up, the loop of
// cycle stages, the stop path.
void ThreadUpdate(ClientContext& context);

// One serial update cycle on the update thread's private packet copy.
void Update(ClientContext& context, _kelma_data_packet& packet, SentMotion& sent);

// Logs the message of the state that the context's link reports (nothing in LAN mode).
void LogError(const ClientContext& context);

// Makes `fresh` the connection that the cycles use and the status queries read. The one it
// replaces is deleted once no host thread reads it any more.
DeviceConnection& PublishConnection(ClientContext& context,
                                    std::unique_ptr<DeviceConnection> fresh);

}  // namespace KELMASDK

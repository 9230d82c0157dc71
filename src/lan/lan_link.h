// The LAN link: discovery of a platform unit by UDP broadcast, and one JSON motion message per
// processed packet with a watch on the unit's acknowledgements. Update thread only.
#pragma once

#include "engine/client_context.h"
#include "kelma.h"

namespace KELMASDK {

// Pings every interface's broadcast address and takes the first answer. Leaves lanSocket not 0
// and lanModel 1 to 3 when a unit answered; lanSocket 0 otherwise.
void LANStart(ClientContext& context);

// Closes the LAN link if it is open; lanModel keeps its value.
void LANStop(ClientContext& context);

// Limits and mixes the update thread's packet copy for the unit found, sends it as one message
// and counts the unit's acknowledgements; stops LAN mode after eleven unacknowledged messages.
void LANUpdate(ClientContext& context, _kelma_data_packet& packet);

}  // namespace KELMASDK

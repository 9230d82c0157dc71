// The host's switch of a seat's local channel.
#pragma once

#include "engine/client_context.h"

namespace KELMASDK {

// Null: off (the channel's socket or pipe goes). "": on under DefaultChannelName(). Else on
// under that name (platform::IsChannelName). A channel already on is closed first. 0, or -1
// with the reason logged (the channel is then off).
int SetLocalChannel(ClientContext& context, const char* name);

}  // namespace KELMASDK

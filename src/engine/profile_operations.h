// The host's profile calls.
#pragma once

#include <string>

#include "engine/client_context.h"

namespace KELMASDK {

// Reads and checks the profile at the UTF-8 path on the calling thread and hands it to the update
// thread, which blends it in over a second (at its next cycle; at the start when not yet open).
// 0 when the file is a valid profile; -1, with the message logged, when it is refused (a profile
// already active stays). An empty path chooses no profile: the active one blends out over the
// same second to the packets as written (0).
int LoadProfile(ClientContext& context, const std::string& path);

// Open's choice when no call has chosen: the environment's profile, or none (logged).
void ChooseProfileForOpen(ClientContext& context);

}  // namespace KELMASDK

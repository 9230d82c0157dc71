// A seat owner's shaping of the motion cue, which the profile stage hands the cueing stage.
#pragma once

namespace KELMASDK {

// Per channel in pose order roll, pitch, yaw, surge, sway, heave: the cue in pose inputs is
// multiplied by `scale` (its sign an invert, its size the gain over the input limit) and kept
// within ±`limit` (the gain's limit, 0 to 1) by the workspace's soft edge.
struct CueShaping {
  double scale[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  double limit[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};

}  // namespace KELMASDK

// Where the cue's pose inputs go for each mixing, so that the specific force the rider feels from
// a sustained acceleration's onset and from its tilt has one sign (docs/cueing.md, "Which seat
// motion each cue becomes").
#pragma once

#include "kelma.h"
#include "protocol/controller_models.h"

namespace KELMASDK {

// The cue in pose inputs, in the order roll, pitch, yaw, surge, sway, heave.
struct CuePose {
  double value[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// Adds the cue to the packet's pose inputs (the host's own inputs are effects on top), placed for
// `mixing`:
// - four-actuator: the mixing's surge column is its pitch column and its sway column minus its
//   roll column, so the cued surge and sway enter negated: a forward onset pitches the seat nose
//   up and a leftward onset banks it to the right, as their tilts do;
// - two-actuator (HA): the surge column is the pitch column and the sway column the roll column:
//   the cued surge enters negated, the cued sway as it is;
// - six-actuator: surge and sway are true translations, but the mixing also adds g * surge to
//   pitch and -g * sway to roll; the cue's share of those is cancelled through its pitch and
//   roll (by g / r, with the packet's own ratios; nothing when r is 0).
// `model` null (no unit): the cue as it is.
void PlaceCue(_kelma_data_packet& packet, const CuePose& cue,
              const ControllerModel* model) noexcept;

}  // namespace KELMASDK

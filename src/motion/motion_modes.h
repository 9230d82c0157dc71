// The host's two mode switches as one cycle reads them.
#pragma once

#include "kelma.h"

namespace KELMASDK {

struct TargetMap;

// What a cycle sends once the safety stage has seen the mixed targets.
enum class SafetyAction {
  Send,  // as without the stage (the targets possibly limited; origin mode as ever)
  Ramp,  // the packet's targets and speeds, on the way to or from the origin, even in origin mode
  Hold,  // no motion and no raw command
};

struct ControllerModel;

// The safety stage's look at the mixed, limited packet of a unit (null: none): `finite` when
// every value sent is a number, `originMode` when the cycle would send the origin.
struct TargetShaper {
  SafetyAction (*shape)(void* user, _kelma_data_packet& packet, const ControllerModel* unit,
                        bool finite, bool originMode) = nullptr;
  void* user = nullptr;
};

struct MotionModes {
  // The pose inputs are mixed into actuator targets (on), or the host's targets go as they are.
  bool axisProcessing = true;
  // The seat is sent to its origin pose instead of the packet's values.
  bool originMode = false;
  // A profile's map of the mixed targets; null for none.
  const TargetMap* targetMap = nullptr;
  // The safety stage, after the mixing and the limits; none: every cycle sends.
  TargetShaper shaper{};
};

}  // namespace KELMASDK

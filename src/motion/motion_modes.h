// The host's two mode switches as one cycle reads them.
#pragma once

namespace KELMASDK {

struct TargetMap;

struct MotionModes {
  // The pose inputs are mixed into actuator targets (on), or the host's targets go as they are.
  bool axisProcessing = true;
  // The seat is sent to its origin pose instead of the packet's values.
  bool originMode = false;
  // A profile's map of the mixed targets; null for none.
  const TargetMap* targetMap = nullptr;
};

}  // namespace KELMASDK

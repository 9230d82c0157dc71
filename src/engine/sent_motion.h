// What a cycle's send put on the link. The send stage fills it; the recording and the cycle
// report both take "what was sent" from it, so that they can never tell different stories.
#pragma once

#include "protocol/wire_format.h"

namespace KELMASDK {

struct SentMotion {
  // The actuator targets the cycle made for the link, after mixing and every limit: in origin
  // mode and during a park the model's origin pose. A position command (or a LAN message)
  // carries the first `targetCount` of them.
  ActuatorTargets targets{};
  // The actuators the position command or message carried; 0 when none went out.
  int targetCount = 0;
  // The speed and acceleration of the cycle's speed command, whether it was written or was in
  // force already (the controller is sent a changed one only); `hasSpeed` false when the cycle
  // had none (nothing went out).
  float speed = 0.0F;
  float accel = 0.0F;
  bool hasSpeed = false;
  bool speedWritten = false;
  bool positionWritten = false;
};

}  // namespace KELMASDK

// The controller models' origin poses, for tools that show what a park sent.
#include <algorithm>

#include "kelma.h"
#include "protocol/controller_models.h"

KELMA_EXTERN_C KELMA_API int kelma_model_origin(int model, float targets[6]) {
  if (targets == nullptr) {
    return -1;
  }
  for (const KELMASDK::ControllerModel& row : KELMASDK::kControllerModels) {
    if (row.deviceModel >= 0 && row.deviceModel == model) {
      std::copy(row.originPose.begin(), row.originPose.end(), targets);
      return row.positionCommand != nullptr ? row.actuators : 0;
    }
  }
  return -1;
}

// A per-actuator map of the targets after the mixing (a seat owner's profile): each target
// becomes target * scale + offset, before the target limits.
#pragma once

#include <array>

#include "kelma.h"

namespace KELMASDK {

struct TargetMap {
  std::array<float, 6> scale{1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F};
  std::array<float, 6> offset{};
};

// axis1 to axis6 through the map; NaN passes.
void ApplyTargetMap(_kelma_data_packet& packet, const TargetMap& map) noexcept;

}  // namespace KELMASDK

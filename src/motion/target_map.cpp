#include "motion/target_map.h"

namespace KELMASDK {

void ApplyTargetMap(_kelma_data_packet& p, const TargetMap& map) noexcept {
  float* targets[] = {&p.axis1, &p.axis2, &p.axis3, &p.axis4, &p.axis5, &p.axis6};
  for (std::size_t i = 0; i < map.scale.size(); ++i) {
    *targets[i] = *targets[i] * map.scale[i] + map.offset[i];
  }
}

}  // namespace KELMASDK

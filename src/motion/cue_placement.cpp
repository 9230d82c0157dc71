#include "motion/cue_placement.h"

#include <cmath>

namespace KELMASDK {
namespace {

enum { kRollInput = 0, kPitchInput, kYawInput, kSurgeInput, kSwayInput, kHeaveInput };

void Add(float& field, double value) noexcept { field = static_cast<float>(value) + field; }

}  // namespace

void PlaceCue(_kelma_data_packet& packet, const CuePose& cue,
              const ControllerModel* model) noexcept {
  double roll = cue.value[kRollInput];
  double pitch = cue.value[kPitchInput];
  double surge = cue.value[kSurgeInput];
  double sway = cue.value[kSwayInput];
  if (model != nullptr) {
    switch (model->mixing) {
      case Mixing::FourAxis:
        surge = -surge;
        sway = -sway;
        break;
      case Mixing::TwoAxis:
        surge = -surge;
        break;
      case Mixing::SixAxis: {
        const double r = packet.rotationMR;
        const double g = packet.gravityMR;
        if (std::isfinite(r) && std::isfinite(g) && r != 0.0) {
          pitch -= g / r * surge;
          roll += g / r * sway;
        }
        break;
      }
    }
  }
  Add(packet.roll, roll);
  Add(packet.pitch, pitch);
  Add(packet.yaw, cue.value[kYawInput]);
  Add(packet.surge, surge);
  Add(packet.sway, sway);
  Add(packet.heave, cue.value[kHeaveInput]);
}

}  // namespace KELMASDK

// Every kind of controller and LAN unit the library drives, one row each. The serial cycle, the
// LAN cycle, the start-up, the LAN discovery and the simulators read this table; adding a model
// is one row here (plus its tests).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/wire_format.h"

namespace KELMASDK {

// The model numbers of a controller on the serial link (DeviceConnection::model).
enum DeviceModel : int32_t {
  ModelFourAxis = 0,
  ModelHA = 1,
  ModelSixAxis = 2,
  // A unit that is only ever met on the LAN.
  ModelLanOnly = -1,
};

// The model numbers of a LAN unit (LanLink::lanModel); 0 while none was found.
enum LanModel : int32_t {
  NoUnit = 0,
  FourAxisUnit = 1,
  SixAxisUnit = 2,
  BrumlexUnit = 3,
  // A controller that is only ever met on the serial link.
  SerialOnly = -1,
};

// How the pose inputs become actuator targets.
enum class Mixing {
  FourAxis,  // three actuators from pitch, roll, heave, sway and surge; the fourth from yaw
  SixAxis,   // tilt inputs always; six actuators with axis processing on
  TwoAxis,   // two actuators from the scaled pose
};

// What a LAN unit receives per processed packet.
enum class LanMessage {
  None,   // not a LAN unit
  Full,   // the 20-member message
  Short,  // the 4-member message, at least kShortMessageGapNs apart
};

// A unit with the short message needs its messages at least this far apart.
inline constexpr int64_t kShortMessageGapNs = 20'000'000;

struct ControllerModel {
  std::string_view name;
  int32_t deviceModel;
  // The line a serial controller of this model answers "d;" with; empty for a LAN-only unit.
  std::string_view identification;
  int32_t lanModel;
  // Found anywhere in a LAN unit's discovery answer; empty for a serial-only controller.
  std::string_view lanMarker;
  // The actuators the model moves: the first `actuators` targets of a packet.
  int actuators;
  Mixing mixing;
  // The targets sent in origin mode (the first `actuators` of them).
  ActuatorTargets originPose;
  // The position command of the targets; null for a model that takes none.
  std::string (*positionCommand)(const ActuatorTargets& targets);
  LanMessage lanMessage;
};

// Earlier rows win when a discovery answer carries more than one marker.
inline constexpr std::array<ControllerModel, 4> kControllerModels{{
    {.name = "four-axis",
     .deviceModel = ModelFourAxis,
     .identification = "KELMA-DEVICE",
     .lanModel = FourAxisUnit,
     .lanMarker = "KELMA4DOF-",
     .actuators = 4,
     .mixing = Mixing::FourAxis,
     .originPose = {1.0F, 0.0F, 0.0F, 0.5F, 0.0F, 0.0F},
     .positionCommand = FourAxisPositionCommand,
     .lanMessage = LanMessage::Full},
    {.name = "HA",
     .deviceModel = ModelHA,
     .identification = "KELMAHA-DEVICE",
     .lanModel = SerialOnly,
     .lanMarker = "",
     .actuators = 0,
     .mixing = Mixing::FourAxis,
     .originPose = {},
     .positionCommand = nullptr,
     .lanMessage = LanMessage::None},
    {.name = "six-axis",
     .deviceModel = ModelSixAxis,
     .identification = "KELMA6-DEVICE",
     .lanModel = SixAxisUnit,
     .lanMarker = "KELMA6DOF-",
     .actuators = 6,
     .mixing = Mixing::SixAxis,
     .originPose = {},
     .positionCommand = SixAxisPositionCommand,
     .lanMessage = LanMessage::Full},
    {.name = "BRUMLEX",
     .deviceModel = ModelLanOnly,
     .identification = "",
     .lanModel = BrumlexUnit,
     .lanMarker = "BRUMLEX-",
     .actuators = 2,
     .mixing = Mixing::TwoAxis,
     .originPose = {},
     .positionCommand = nullptr,
     .lanMessage = LanMessage::Short},
}};

// The row of a serial controller's identification line; null for a line no model sends.
constexpr const ControllerModel* ModelOfIdentification(std::string_view line) noexcept {
  for (const ControllerModel& model : kControllerModels) {
    if (!model.identification.empty() && line == model.identification) {
      return &model;
    }
  }
  return nullptr;
}

// The row of a serial model number; the four-axis row for a number no row has.
constexpr const ControllerModel& ModelOfDevice(int32_t deviceModel) noexcept {
  for (const ControllerModel& model : kControllerModels) {
    if (!model.identification.empty() && model.deviceModel == deviceModel) {
      return model;
    }
  }
  return kControllerModels[0];
}

// The row of the first marker found in a LAN unit's discovery answer; null for none.
constexpr const ControllerModel* ModelOfLanAnswer(std::string_view text) noexcept {
  for (const ControllerModel& model : kControllerModels) {
    if (!model.lanMarker.empty() && text.find(model.lanMarker) != std::string_view::npos) {
      return &model;
    }
  }
  return nullptr;
}

// The row of a LAN model number; null for NoUnit and numbers no row has.
constexpr const ControllerModel* ModelOfLanUnit(int32_t lanModel) noexcept {
  for (const ControllerModel& model : kControllerModels) {
    if (lanModel > NoUnit && model.lanModel == lanModel) {
      return &model;
    }
  }
  return nullptr;
}

}  // namespace KELMASDK

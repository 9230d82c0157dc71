// The controllers the simulator plays, as the device side knows them: the identification line
// each model answers "d;" with, its actuators and LAN marker. The library has its own table
// (tests check that the two agree).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace KELMASDK::sim {

struct DeviceModel {
  std::string_view name;            // "four-axis", "HA", "six-axis"
  std::string_view identification;  // the reply to "d;"
  int actuators;                    // the targets of its position command; 0: it takes none
  std::string_view lanMarker;       // its LAN unit's answer marker; "" for none
};

inline constexpr std::array<DeviceModel, 3> kDeviceModels{{
    {"four-axis", "KELMA-DEVICE", 4, "KELMA4DOF-"},
    {"HA", "KELMAHA-DEVICE", 0, ""},
    {"six-axis", "KELMA6-DEVICE", 6, "KELMA6DOF-"},
}};

}  // namespace KELMASDK::sim

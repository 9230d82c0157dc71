// The simulators keep their own knowledge of the controllers and LAN units they play (they are
// the device side and see none of the library's headers): it agrees with the library's table.
#include <gtest/gtest.h>

#include <string>

#include "controller_sim.h"
#include "lan_sim.h"
#include "protocol/controller_models.h"
#include "protocol/lan_texts.h"

namespace KELMASDK {
namespace {

TEST(SimulatorModels, EverySerialModelIsPlayedAsTheLibraryKnowsIt) {
  std::size_t serial = 0;
  for (const ControllerModel& row : kControllerModels) {
    if (row.identification.empty()) {
      continue;
    }
    ++serial;
    SCOPED_TRACE(std::string(row.name));
    const sim::DeviceModel* played = nullptr;
    for (const sim::DeviceModel& model : sim::kDeviceModels) {
      if (model.identification == row.identification) {
        played = &model;
      }
    }
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->name, row.name);
    EXPECT_EQ(played->actuators, row.positionCommand != nullptr ? row.actuators : 0);
    EXPECT_EQ(played->lanMarker, row.lanMarker);
  }
  EXPECT_EQ(serial, sim::kDeviceModels.size());
  EXPECT_EQ(sim::kDefaultIdentification, kControllerModels[0].identification);
}

TEST(SimulatorModels, TheLanUnitSpeaksTheLibrarysTexts) {
  EXPECT_EQ(sim::kUnitPort, kLanUnitPort);
  EXPECT_EQ(sim::kUnitPing, kLanPing);
  EXPECT_EQ(sim::kUnitAck, kLanAck);
  for (const std::string_view marker :
       {sim::kFourAxisMarker, sim::kSixAxisMarker, sim::kBrumlexMarker}) {
    bool known = false;
    for (const ControllerModel& row : kControllerModels) {
      known = known || (!row.lanMarker.empty() && row.lanMarker == marker);
    }
    EXPECT_TRUE(known) << marker;
  }
}

}  // namespace
}  // namespace KELMASDK

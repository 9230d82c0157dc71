// The table of controller models holds together, for every row present and for any row added:
// each lookup finds the row it should, and a row's position command carries two hex digits for
// each of its actuators.
#include <gtest/gtest.h>

#include <string>

#include "protocol/controller_models.h"

namespace KELMASDK {
namespace {

TEST(ControllerModels, EveryLookupFindsItsOwnRow) {
  for (const ControllerModel& row : kControllerModels) {
    SCOPED_TRACE(std::string(row.name));
    if (!row.identification.empty()) {
      EXPECT_EQ(ModelOfIdentification(row.identification), &row);
      EXPECT_EQ(&ModelOfDevice(row.deviceModel), &row);
      EXPECT_GE(row.deviceModel, 0);
    } else {
      EXPECT_EQ(row.deviceModel, ModelLanOnly);
      EXPECT_EQ(row.positionCommand, nullptr) << "a LAN-only unit takes no serial commands";
    }
    if (!row.lanMarker.empty()) {
      EXPECT_EQ(ModelOfLanAnswer(std::string(row.lanMarker) + "SN0001"), &row);
      EXPECT_EQ(ModelOfLanUnit(row.lanModel), &row);
      EXPECT_GT(row.lanModel, NoUnit);
      EXPECT_NE(row.lanMessage, LanMessage::None);
    } else {
      EXPECT_EQ(row.lanModel, SerialOnly);
      EXPECT_EQ(row.lanMessage, LanMessage::None);
    }
  }
}

TEST(ControllerModels, PositionCommandsCarryEachActuatorAndTheOriginPoseIsInRange) {
  for (const ControllerModel& row : kControllerModels) {
    SCOPED_TRACE(std::string(row.name));
    ASSERT_GE(row.actuators, 0);
    ASSERT_LE(static_cast<std::size_t>(row.actuators), ActuatorTargets{}.size());
    if (row.positionCommand == nullptr) {
      continue;
    }
    const std::string command = row.positionCommand(row.originPose);
    EXPECT_EQ(command.size(), 2 + 2 * static_cast<std::size_t>(row.actuators)) << command;
    EXPECT_EQ(command.front(), 'p');
    EXPECT_EQ(command.back(), ';');
    for (int i = 0; i < row.actuators; ++i) {
      const float target = row.originPose[static_cast<std::size_t>(i)];
      EXPECT_GE(target, 0.0F);
      EXPECT_LE(target, 1.0F);
    }
  }
}

TEST(ControllerModels, UnknownTextsAndNumbersFindNoRow) {
  EXPECT_EQ(ModelOfIdentification(""), nullptr);
  EXPECT_EQ(ModelOfIdentification("KELMA-DEVICE "), nullptr);
  EXPECT_EQ(ModelOfLanAnswer("HELLO"), nullptr);
  EXPECT_EQ(ModelOfLanUnit(NoUnit), nullptr);
  EXPECT_EQ(ModelOfLanUnit(SerialOnly), nullptr);
  EXPECT_EQ(ModelOfLanUnit(99), nullptr);
  // A number no serial row has is driven as the first row, the four-axis controller.
  EXPECT_EQ(&ModelOfDevice(99), &kControllerModels[0]);
  EXPECT_EQ(&ModelOfDevice(ModelLanOnly), &kControllerModels[0]);
}

}  // namespace
}  // namespace KELMASDK

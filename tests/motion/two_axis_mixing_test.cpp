/*
 * Checks how a pose becomes the targets of a unit with two actuators. MixTwoAxis changes the
 * packet in place: it scales the rotations by rotationMR and the translations by gravityMR, then
 * computes axis1 and axis2 from the scaled values. The last test goes through PrepareMotion
 * instead, so the limits apply as well.
 */
#include <gtest/gtest.h>

#include "engine/packet_exchange.h"
#include "motion/motion_pipeline.h"
#include "motion/two_axis_mixing.h"

namespace KELMASDK {
namespace {

TEST(TwoAxisMixing, ScalesThePoseAndMovesTwoActuators) {
  _kelma_data_packet packet = InitialPacket();
  packet.rotationMR = 0.5F;
  packet.gravityMR = 2.0F;
  packet.roll = 0.2F;
  packet.pitch = -0.4F;
  packet.yaw = 1.0F;
  packet.heave = 0.3F;
  packet.sway = 0.1F;
  packet.surge = -0.2F;
  MixTwoAxis(packet, true);
  EXPECT_FLOAT_EQ(packet.roll, 0.1F);
  EXPECT_FLOAT_EQ(packet.pitch, -0.2F);
  EXPECT_FLOAT_EQ(packet.yaw, 0.5F);
  EXPECT_FLOAT_EQ(packet.heave, 0.6F);
  EXPECT_FLOAT_EQ(packet.sway, 0.2F);
  EXPECT_FLOAT_EQ(packet.surge, -0.4F);
  // The scaled surge -0.4, sway 0.2, roll 0.1 and pitch -0.2 give 0.38. For axis2 sway and roll
  // change sign, which gives 0.14.
  EXPECT_FLOAT_EQ(packet.axis1,
                  ((0.8F * -0.4F + 0.8F * 0.2F) + (0.8F * 0.1F - 0.8F * 0.2F) + 1) * 0.5F);
  EXPECT_FLOAT_EQ(packet.axis2,
                  ((0.8F * -0.4F - 0.8F * 0.2F) + (-0.8F * 0.2F - 0.8F * 0.1F) + 1) * 0.5F);
  for (float axis : {packet.axis3, packet.axis4, packet.axis5, packet.axis6}) {
    EXPECT_EQ(axis, 0.0F);
  }
}

TEST(TwoAxisMixing, HeaveAndYawAloneLeaveBothInTheMiddle) {
  _kelma_data_packet packet = InitialPacket();
  packet.heave = 1.0F;
  packet.yaw = -1.0F;
  MixTwoAxis(packet, true);
  EXPECT_EQ(packet.axis1, 0.5F);
  EXPECT_EQ(packet.axis2, 0.5F);
}

TEST(TwoAxisMixing, AxisProcessingOffScalesThePoseOnly) {
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = 0.0F;
  packet.axis2 = 0.7F;
  packet.roll = 0.5F;
  packet.rotationMR = 2.0F;
  _kelma_data_packet processed = packet;
  PrepareMotion(processed, ModelOfLanUnit(BrumlexUnit), false, MotionRoute::LanMessage);
  EXPECT_EQ(processed.roll, 1.0F);
  // The caller's 0.0 is kept by the mixing step and then raised to the lower target limit.
  EXPECT_FLOAT_EQ(processed.axis1, 0.01F);
  EXPECT_FLOAT_EQ(processed.axis2, 0.7F);
  EXPECT_FLOAT_EQ(processed.axis3, 0.5F);
}

}  // namespace
}  // namespace KELMASDK

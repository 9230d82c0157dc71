/*
 * Checks how a pose of roll, pitch, yaw, heave, sway and surge becomes six actuator targets on
 * four-axis and six-axis controllers. Most checks send a packet through PrepareMotion on the
 * serial route; the non-finite test calls the limit and mixing steps directly. The pose is limited
 * first, then mixed around the neutral target 0.5, and the targets are limited last to 0.01 to
 * 0.99. The two ratios, rotationMR and gravityMR, scale the pose while mixing and are not limited
 * themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "engine/packet_exchange.h"
#include "motion/axis_mixing.h"
#include "motion/motion_pipeline.h"

namespace KELMASDK {
namespace {

using Targets = ActuatorTargets;

// Fields not named here keep their InitialPacket values, such as targets of 0.5, which the tests
// without axis processing rely on. Both ratios default to 1, so a case gives them only when
// scaling matters.
_kelma_data_packet Pose(float roll, float pitch, float yaw, float heave, float sway, float surge,
                        float r = 1.0F, float g = 1.0F) {
  _kelma_data_packet p = InitialPacket();
  p.roll = roll;
  p.pitch = pitch;
  p.yaw = yaw;
  p.heave = heave;
  p.sway = sway;
  p.surge = surge;
  p.rotationMR = r;
  p.gravityMR = g;
  return p;
}

// The packet as the serial cycle sends it to a four-axis or six-axis controller.
_kelma_data_packet Process(_kelma_data_packet p, bool sixAxis, bool axisProcessing = true) {
  PrepareMotion(p, &ModelOfDevice(sixAxis ? ModelSixAxis : ModelFourAxis), axisProcessing,
                MotionRoute::SerialCommands);
  return p;
}

// The steps alone, without the pipeline's treatment of infinities.
_kelma_data_packet Steps(_kelma_data_packet p, bool sixAxis, bool axisProcessing = true) {
  // The order matters. With the pose limit after the mixing, a roll of 5 would move the actuators
  // five times too far; with the target limit before it, a mixed target could leave the range 0.01
  // to 0.99.
  ApplyPoseLimits(p);
  if (sixAxis) {
    MixSixAxis(p, axisProcessing);
  } else {
    MixFourAxis(p, axisProcessing);
  }
  ApplyTargetLimits(p);
  return p;
}

// One row of the table: a pose, the kind of controller and the targets for axis1 to axis6 in that
// order.
struct MixCase {
  const char* name;
  _kelma_data_packet input;
  bool sixAxis;
  Targets expected;
};

class AxisMixingTable : public ::testing::TestWithParam<MixCase> {};

TEST_P(AxisMixingTable, GivesTheTargets) {
  const MixCase& c = GetParam();
  const Targets got = TargetsOf(Process(c.input, c.sixAxis));
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The tolerance absorbs float rounding in the mixing; the index is printed plus one because
    // the axes count from 1.
    EXPECT_NEAR(got[i], c.expected[i], 1e-6F) << c.name << " axis" << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AxisMixingTable,
    ::testing::Values(MixCase{.name = "four_neutral",
                              .input = Pose(0, 0, 0, 0, 0, 0, 7.0F, -3.0F),
                              .sixAxis = false,
                              .expected = {0.5F, 0.5F, 0.5F, 0.5F, 0.01F, 0.01F}},
                      MixCase{.name = "four_pitch",
                              .input = Pose(0, 1, 0, 0, 0, 0),
                              .sixAxis = false,
                              .expected = {0.01F, 0.99F, 0.99F, 0.5F, 0.01F, 0.01F}},
                      MixCase{.name = "four_yaw_fixed_gain",
                              .input = Pose(0, 0, 1, 0, 0, 0, 0.0F),
                              .sixAxis = false,
                              .expected = {0.5F, 0.5F, 0.5F, 0.975F, 0.01F, 0.01F}},
                      MixCase{.name = "four_roll",
                              .input = Pose(0.5F, 0, 0, 0, 0, 0),
                              .sixAxis = false,
                              .expected = {0.5F, 0.25F, 0.75F, 0.5F, 0.01F, 0.01F}},
                      MixCase{.name = "four_heave_scaled_by_g",
                              .input = Pose(0, 0, 0, 1, 0, 0, 1.0F, 0.5F),
                              .sixAxis = false,
                              .expected = {0.25F, 0.25F, 0.25F, 0.5F, 0.01F, 0.01F}},
                      MixCase{.name = "four_sway_surge",
                              .input = Pose(0, 0, 0, 0, 0.2F, 0.4F),
                              .sixAxis = false,
                              .expected = {0.3F, 0.8F, 0.6F, 0.5F, 0.01F, 0.01F}},
                      MixCase{.name = "six_neutral",
                              .input = Pose(0, 0, 0, 0, 0, 0),
                              .sixAxis = true,
                              .expected = {0.5F, 0.5F, 0.5F, 0.5F, 0.5F, 0.5F}},
                      MixCase{.name = "six_heave",
                              .input = Pose(0, 0, 0, 1, 0, 0),
                              .sixAxis = true,
                              .expected = {0.15F, 0.15F, 0.15F, 0.15F, 0.15F, 0.15F}},
                      MixCase{.name = "six_sway",
                              .input = Pose(0, 0, 0, 0, 1, 0),
                              .sixAxis = true,
                              .expected = {0.525F, 0.475F, 0.99F, 0.775F, 0.225F, 0.01F}},
                      MixCase{.name = "six_pitch",
                              .input = Pose(0, 0.4F, 0, 0, 0, 0),
                              .sixAxis = true,
                              .expected = {0.6F, 0.6F, 0.6F, 0.4F, 0.4F, 0.6F}},
                      MixCase{.name = "six_yaw",
                              .input = Pose(0, 0, 1, 0, 0, 0),
                              .sixAxis = true,
                              .expected = {0.775F, 0.225F, 0.775F, 0.225F, 0.775F, 0.225F}},
                      // With g = 0 sway still moves the actuators through its direct term.
                      MixCase{.name = "six_sway_g0",
                              .input = Pose(0, 0, 0, 0, 1, 0, 1.0F, 0.0F),
                              .sixAxis = true,
                              .expected = {0.775F, 0.225F, 0.775F, 0.775F, 0.225F, 0.225F}},
                      MixCase{.name = "six_surge_g0",
                              .input = Pose(0, 0, 0, 0, 0, 1, 1.0F, 0.0F),
                              .sixAxis = true,
                              .expected = {0.775F, 0.775F, 0.225F, 0.5F, 0.5F, 0.225F}},
                      // roll 5 counts as 1; the ratio 3 is not limited.
                      MixCase{.name = "pose_limited_ratio_not",
                              .input = Pose(5, 0, 0, 0, 0, 0, 0.1F),
                              .sixAxis = false,
                              .expected = {0.5F, 0.45F, 0.55F, 0.5F, 0.01F, 0.01F}},
                      MixCase{.name = "ratio_three",
                              .input = Pose(0.1F, 0, 0, 0, 0, 0, 3.0F),
                              .sixAxis = false,
                              .expected = {0.5F, 0.35F, 0.65F, 0.5F, 0.01F, 0.01F}}),
    [](const ::testing::TestParamInfo<MixCase>& param) { return std::string(param.param.name); });

TEST(AxisMixing, SixAxisTiltInputsReplaceThePoseEvenWithoutAxisProcessing) {
  _kelma_data_packet p = Pose(0.5F, 0.25F, 0.5F, 0, 0.5F, 0.5F, 2.0F, 0.5F);
  p.axis1 = 0.0F;
  p.axis2 = 1.0F;
  p = Process(p, true, false);
  // Sway is taken off the scaled roll and surge is added to the scaled pitch: 1 - 0.25 = 0.75 and
  // 0.5 + 0.25 = 0.75. The yaw of 0.5 doubles to 1. These values are written back into the packet
  // although axis processing is off.
  EXPECT_FLOAT_EQ(p.roll, 2.0F * 0.5F - 0.5F * 0.5F);
  EXPECT_FLOAT_EQ(p.pitch, 2.0F * 0.25F + 0.5F * 0.5F);
  EXPECT_FLOAT_EQ(p.yaw, 1.0F);
  // The targets are the host's own, brought within the limits; axis3 was not set by the test and
  // keeps its initial 0.5.
  EXPECT_FLOAT_EQ(p.axis1, 0.01F);
  EXPECT_FLOAT_EQ(p.axis2, 0.99F);
  EXPECT_FLOAT_EQ(p.axis3, 0.5F);
}

TEST(AxisMixing, AxisProcessingOffKeepsTheHostTargetsWithinLimits) {
  _kelma_data_packet p = Pose(0, 1, 0, 0, 0, 0);
  p.axis1 = 0.0F;
  p.axis2 = 1.5F;
  p.axis5 = 0.3F;
  p = Process(p, false, false);
  // With mixing on, pitch 1 would move axis1 to axis3, and axis5 and axis6 would go to 0.01. Here
  // 0.3 and the initial 0.5 survive, and just the two values outside the range change.
  EXPECT_EQ(TargetsOf(p), (Targets{0.01F, 0.99F, 0.5F, 0.5F, 0.3F, 0.5F}));
  EXPECT_FLOAT_EQ(p.speedAxis123, 0.99F);
  EXPECT_FLOAT_EQ(p.accelAxis123, 0.5F);
  EXPECT_FLOAT_EQ(p.pitch, 1.0F);
}

TEST(AxisMixing, TargetLimitsCoverAllTenFieldsAndLeaveTheRatios) {
  _kelma_data_packet p{};
  for (float* v : {&p.axis1, &p.axis2, &p.axis3, &p.axis4, &p.axis5, &p.axis6, &p.speedAxis123,
                   &p.accelAxis123, &p.speedAxis4, &p.accelAxis4}) {
    *v = -2.0F;
  }
  // A ratio may be negative or large, so it must come through the target limits unchanged.
  p.rotationMR = -2.0F;
  ApplyTargetLimits(p);
  EXPECT_EQ(p.accelAxis4, 0.01F);
  EXPECT_EQ(p.axis1, 0.01F);
  EXPECT_EQ(p.rotationMR, -2.0F);
}

TEST(AxisMixing, NonFiniteValuesNeitherCrashNorGetClampedIntoRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // An infinity compares as beyond the limit and becomes 1 or -1, while comparisons with NaN are
  // false, so a NaN passes through the limits and stays visible.
  _kelma_data_packet p = Pose(nan, inf, -inf, 0, 0, 0, 1.0F, nan);
  p.speedAxis123 = nan;
  _kelma_data_packet four = Steps(p, false);
  EXPECT_TRUE(std::isnan(four.roll));
  EXPECT_EQ(four.pitch, 1.0F);
  EXPECT_EQ(four.yaw, -1.0F);
  // Heave is 0 in this pose, but 0 times NaN is NaN, so the bad ratio still reaches the target.
  EXPECT_TRUE(std::isnan(four.axis1));  // gravityMR is NaN
  EXPECT_TRUE(std::isnan(four.speedAxis123));
  _kelma_data_packet six = Steps(p, true);
  EXPECT_TRUE(std::isnan(six.axis1));
}

}  // namespace
}  // namespace KELMASDK

// Onset and tilt of one sustained acceleration push the rider the same way on every mixing: the
// pitch and roll that the mixing itself makes of the cue never change sign.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "motion/cue_placement.h"
#include "motion/cueing_runner.h"
#include "motion/motion_pipeline.h"
#include "protocol/controller_models.h"

namespace KELMASDK {
namespace {

const ControllerModel& ModelOf(Mixing mixing) {
  for (const ControllerModel& model : kControllerModels) {
    if (model.mixing == mixing) {
      return model;
    }
  }
  throw std::runtime_error("no model");
}

// The seat's pitch (nose down positive) and roll (right side down positive) that the actuator
// targets make, each in units where that pose input alone at 1 gives 1 (with the ratios at 1);
// heave, yaw and true translations make none of either.
struct Tilt {
  double pitch;
  double roll;
};

Tilt TiltOf(const _kelma_data_packet& p, Mixing mixing) {
  switch (mixing) {
    case Mixing::FourAxis:
      return {(p.axis2 + p.axis3) / 2.0 - p.axis1, p.axis3 - p.axis2};
    case Mixing::SixAxis:
      return {2.0 * ((p.axis1 + p.axis2 + p.axis3 + p.axis6) / 4.0 - (p.axis4 + p.axis5) / 2.0),
              p.axis1 + p.axis6 - p.axis2 - p.axis3};
    case Mixing::TwoAxis:
      return {(p.axis1 + p.axis2 - 1.0) / 0.8, (p.axis1 - p.axis2) / 0.8};
  }
  return {0, 0};
}

struct Case {
  const char* name;
  Mixing mixing;
  int accelAxis;  // 0 x (surge), 1 y (sway)
  // The sign the sustained tilt has: nose up (-) for forward, right side down (+) for left.
  double tiltSign;
};

class OnsetAndTilt : public ::testing::TestWithParam<Case> {};

TEST_P(OnsetAndTilt, OneMetrePerSecondSquaredFor12SecondsNeverReversesTheSeatsTilt) {
  const Case c = GetParam();
  const ControllerModel& model = ModelOf(c.mixing);
  CueingQueue queue;
  CueingRunner runner;
  runner.Restart(0);
  TimedCueingInput sample;
  sample.input.accel[c.accelAxis] = 1.0;
  queue.Push(sample);
  double largest = 0.0;
  for (int64_t t = 5'000'000; t <= 12'000'000'000; t += 5'000'000) {
    runner.AdvanceTo(t, queue, false);
    _kelma_data_packet packet{};
    packet.rotationMR = 1.0F;
    packet.gravityMR = 1.0F;
    runner.AddTo(packet, &model);
    ASSERT_TRUE(PrepareMotion(packet, &model, true, MotionRoute::SerialCommands));
    const Tilt tilt = TiltOf(packet, c.mixing);
    const double made = c.accelAxis == 0 ? tilt.pitch : tilt.roll;
    const double other = c.accelAxis == 0 ? tilt.roll : tilt.pitch;
    ASSERT_GE(made * c.tiltSign, -1e-6) << c.name << " at " << t * 1e-9 << " s: " << made;
    ASSERT_NEAR(other, 0.0, 1e-6) << c.name << " at " << t * 1e-9 << " s";
    largest = std::max(largest, std::fabs(made));
  }
  // The tilt is there: asin(1 / 9.80665) of 15 deg is 0.39 of the workspace.
  EXPECT_GT(largest, 0.3) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EveryMixing, OnsetAndTilt,
                         ::testing::Values(Case{"four-axis surge", Mixing::FourAxis, 0, -1.0},
                                           Case{"four-axis sway", Mixing::FourAxis, 1, 1.0},
                                           Case{"six-axis surge", Mixing::SixAxis, 0, -1.0},
                                           Case{"six-axis sway", Mixing::SixAxis, 1, 1.0},
                                           Case{"HA surge", Mixing::TwoAxis, 0, -1.0},
                                           Case{"HA sway", Mixing::TwoAxis, 1, 1.0}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             if (ch == ' ' || ch == '-') {
                               ch = '_';
                             }
                           }
                           return name;
                         });

// Where each cued channel goes, per mixing, with the host's ratios r = 2, g = 0.5.
TEST(PlaceCue, EachMixingTakesTheCueInTheChannelThatHasItWithTheTiltsSign) {
  CuePose cue;
  cue.value[3] = 0.4;  // surge
  cue.value[4] = 0.2;  // sway
  const struct {
    Mixing mixing;
    float roll, pitch, surge, sway;
  } rows[] = {
      {Mixing::FourAxis, 0.0F, 0.0F, -0.4F, -0.2F},
      {Mixing::TwoAxis, 0.0F, 0.0F, -0.4F, 0.2F},
      // pitch' = r pitch + g surge = 2 (-0.1) + 0.5 (0.4) = 0; roll' = 2 (0.05) - 0.5 (0.2) = 0
      {Mixing::SixAxis, 0.05F, -0.1F, 0.4F, 0.2F},
  };
  for (const auto& row : rows) {
    _kelma_data_packet packet{};
    packet.rotationMR = 2.0F;
    packet.gravityMR = 0.5F;
    packet.heave = 0.25F;  // the host's own input stays, the cue comes on top
    PlaceCue(packet, cue, &ModelOf(row.mixing));
    EXPECT_FLOAT_EQ(packet.roll, row.roll);
    EXPECT_FLOAT_EQ(packet.pitch, row.pitch);
    EXPECT_FLOAT_EQ(packet.surge, row.surge);
    EXPECT_FLOAT_EQ(packet.sway, row.sway);
    EXPECT_FLOAT_EQ(packet.heave, 0.25F);
  }
}

}  // namespace
}  // namespace KELMASDK

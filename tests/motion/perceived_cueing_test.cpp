// The perceived cueing mode: its parameters' ranges and the first layout of kelma_cueing, the
// filter driven to its limits for simulated minutes, and a change of mode while moving.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelma.h"
#include "motion/cueing_modes.h"
#include "motion/cueing_parameters.h"

namespace KELMASDK {
namespace {

constexpr double kStepS = 0.0005;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

kelma_cueing Perceived() {
  kelma_cueing c = DefaultCueing();
  c.mode = KELMA_CUEING_PERCEIVED;
  return c;
}

std::string Refused(const kelma_cueing& c) {
  char field[64] = "unset";
  return kelma_cueing_check(&c, field, sizeof(field)) == 0 ? std::string() : std::string(field);
}

TEST(PerceivedCueingParameters, OutOfRangeOrNotFiniteIsRefusedWithTheFieldNamed) {
  struct Case {
    const char* field;
    std::function<void(kelma_cueing&)> set;
  };
  const std::vector<Case> cases = {
      {"mode", [](kelma_cueing& c) { c.mode = 2; }},
      {"perceivedHorizon", [](kelma_cueing& c) { c.perceivedHorizon = 0.04F; }},
      {"perceivedHorizon", [](kelma_cueing& c) { c.perceivedHorizon = 10.5F; }},
      {"perceivedHorizon", [](kelma_cueing& c) { c.perceivedHorizon = kNaN; }},
      {"perceivedDecay", [](kelma_cueing& c) { c.perceivedDecay = 0.0F; }},
      {"perceivedDecay", [](kelma_cueing& c) { c.perceivedDecay = kInf; }},
      {"perceivedEdgeShare", [](kelma_cueing& c) { c.perceivedEdgeShare = 0.0F; }},
      {"perceivedEdgeShare", [](kelma_cueing& c) { c.perceivedEdgeShare = 1.01F; }},
      {"perceivedTiltEdgeTime", [](kelma_cueing& c) { c.perceivedTiltEdgeTime = 0.0F; }},
      {"perceivedTiltEdgeTime", [](kelma_cueing& c) { c.perceivedTiltEdgeTime = -kInf; }},
      {"perceivedOnsetGain", [](kelma_cueing& c) { c.perceivedOnsetGain[2] = -0.1F; }},
      {"perceivedOnsetGain", [](kelma_cueing& c) { c.perceivedOnsetGain[0] = kNaN; }},
      {"perceivedCentreWn", [](kelma_cueing& c) { c.perceivedCentreWn[1] = 0.0F; }},
      {"perceivedCentreWn", [](kelma_cueing& c) { c.perceivedCentreWn[1] = 51.0F; }},
      {"perceivedEdgeAccel", [](kelma_cueing& c) { c.perceivedEdgeAccel[2] = 0.0F; }},
      {"perceivedEdgeAccel", [](kelma_cueing& c) { c.perceivedEdgeAccel[0] = kNaN; }},
      {"perceivedMaxAccel", [](kelma_cueing& c) { c.perceivedMaxAccel = 0.0F; }},
      {"perceivedMaxAccel", [](kelma_cueing& c) { c.perceivedMaxAccel = 101.0F; }},
  };
  for (const Case& each : cases) {
    // Checked whichever mode is chosen, so that a switch never meets a value it cannot use.
    for (const uint32_t mode : {KELMA_CUEING_CLASSICAL, KELMA_CUEING_PERCEIVED}) {
      kelma_cueing c = DefaultCueing();
      c.mode = mode;
      each.set(c);
      EXPECT_EQ(Refused(c), each.field) << each.field << " in mode " << mode;
      EXPECT_EQ(kelma_cueing_filter_create(&c), nullptr) << each.field;
    }
  }
  // The edges themselves.
  kelma_cueing c = Perceived();
  c.perceivedHorizon = 0.05F;
  c.perceivedEdgeShare = 1.0F;
  c.perceivedOnsetGain[0] = 0.0F;
  c.perceivedMaxAccel = 100.0F;
  EXPECT_EQ(Refused(c), "");
  c.perceivedHorizon = 10.0F;
  c.perceivedDecay = 1000.0F;
  EXPECT_EQ(Refused(c), "");
}

TEST(PerceivedCueingParameters, TheFirstLayoutIsTakenAndFilledToItsOwnSizeOnly) {
  // A host of the first layout: 144 bytes, then memory that is not the library's to touch.
  struct FirstLayout {
    unsigned char bytes[KELMA_CUEING_SIZE_1];
    unsigned char guard[64];
  } first{};
  std::memset(first.guard, 0xA5, sizeof(first.guard));
  const uint32_t size = KELMA_CUEING_SIZE_1;
  std::memcpy(first.bytes, &size, sizeof(size));
  auto* parameters = reinterpret_cast<kelma_cueing*>(first.bytes);
  ASSERT_EQ(kelma_cueing_defaults(parameters), 0);
  for (const unsigned char b : first.guard) {
    ASSERT_EQ(b, 0xA5);
  }
  EXPECT_EQ(parameters->size, KELMA_CUEING_SIZE_1);
  EXPECT_EQ(parameters->tiltWn, 5.0F);
  char field[32] = "";
  EXPECT_EQ(kelma_cueing_check(parameters, field, sizeof(field)), 0);
  kelma_cueing_filter* filter = kelma_cueing_filter_create(parameters);
  EXPECT_NE(filter, nullptr);
  kelma_cueing_filter_destroy(filter);
  // Any other size is refused as "size".
  kelma_cueing other = DefaultCueing();
  for (const uint32_t wrong : {0U, 143U, 145U, 200U, 205U}) {
    other.size = wrong;
    EXPECT_EQ(kelma_cueing_check(&other, field, sizeof(field)), -1) << wrong;
    EXPECT_STREQ(field, "size") << wrong;
    EXPECT_EQ(kelma_cueing_defaults(&other), -1) << wrong;
  }
  // Read in, the later fields come from what is in use.
  kelma_cueing inUse = Perceived();
  inUse.perceivedHorizon = 3.0F;
  kelma_cueing taken{};
  ASSERT_TRUE(CueingIn(parameters, inUse, taken));
  EXPECT_EQ(taken.size, sizeof(kelma_cueing));
  EXPECT_EQ(taken.mode, KELMA_CUEING_PERCEIVED);
  EXPECT_EQ(taken.perceivedHorizon, 3.0F);
}

// Telemetry at the limits WriteTelemetry takes, its signs changing at random every 0.05 to 3 s,
// for ten simulated minutes through the public filter: nothing but finite values, the tilt and
// the translation inside the share of the workspace, the tilt never faster than its limit; then
// back to rest without drift.
TEST(PerceivedCueing, TelemetryAtItsLimitsForMinutesStaysFiniteInsideAndReturnsToRest) {
  const kelma_cueing c = Perceived();
  kelma_cueing_filter* filter = kelma_cueing_filter_create(&c);
  ASSERT_NE(filter, nullptr);
  std::mt19937 random(33);
  std::uniform_real_distribution<double> hold(0.05, 3.0);
  std::bernoulli_distribution sign(0.5);
  kelma_telemetry t{};
  t.size = sizeof(t);
  const auto limit = [&](float most) { return sign(random) ? most : -most; };
  constexpr double kCycle = 0.005;
  double nextChange = 0.0;
  kelma_pose previousTilt{};
  const double tiltEdge = double{c.perceivedEdgeShare} * c.workspace[0];
  const double moveEdge = double{c.perceivedEdgeShare} * c.workspace[3];
  double largestTilt = 0.0;
  for (double time = 0.0; time < 600.0; time += kCycle) {
    if (time >= nextChange) {
      t.accelX = limit(1000.0F);
      t.accelY = limit(1000.0F);
      t.accelZ = limit(1000.0F);
      t.rateRoll = limit(100.0F);
      t.ratePitch = limit(100.0F);
      t.rateYaw = limit(100.0F);
      t.attitudeRoll = limit(4.0F);
      t.attitudePitch = limit(4.0F);
      nextChange = time + hold(random);
    }
    ASSERT_EQ(kelma_cueing_filter_step(filter, &t, kCycle), 0);
    kelma_pose pose{};
    pose.size = sizeof(pose);
    kelma_pose tilt{};
    tilt.size = sizeof(tilt);
    ASSERT_EQ(kelma_cueing_filter_pose(filter, &pose, &tilt), 0);
    for (const float v : {pose.roll, pose.pitch, pose.yaw, pose.surge, pose.sway, pose.heave}) {
      ASSERT_TRUE(std::isfinite(v)) << time;
    }
    ASSERT_LE(std::fabs(tilt.roll), tiltEdge + 1e-6) << time;
    ASSERT_LE(std::fabs(tilt.pitch), tiltEdge + 1e-6) << time;
    for (const float x : {pose.surge, pose.sway, pose.heave}) {
      ASSERT_LE(std::fabs(x), moveEdge + 1e-6) << time;
    }
    if (time > 0.0) {
      const double most = double{c.tiltRateLimit} * kCycle * (1.0 + 1e-4) + 1e-7;
      ASSERT_LE(std::fabs(tilt.roll - previousTilt.roll), most) << time;
      ASSERT_LE(std::fabs(tilt.pitch - previousTilt.pitch), most) << time;
    }
    largestTilt = std::fmax(largestTilt, std::fabs(tilt.pitch));
    previousTilt = tilt;
  }
  // The limits were reached, not merely approached.
  EXPECT_GT(largestTilt, 0.99 * tiltEdge);
  const kelma_telemetry rest{sizeof(kelma_telemetry), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(kelma_cueing_filter_step(filter, &rest, 300.0), 0);
  kelma_pose pose{};
  pose.size = sizeof(pose);
  ASSERT_EQ(kelma_cueing_filter_pose(filter, &pose, nullptr), 0);
  for (const float v : {pose.roll, pose.pitch, pose.yaw, pose.surge, pose.sway, pose.heave}) {
    EXPECT_LT(std::fabs(v), 1e-5);
  }
  kelma_cueing_filter_destroy(filter);
}

// A change of mode while the seat is tilted and displaced: the pose carries on from where it
// was, and what the switch adds moves no faster than the tilt-rate limit and 0.02 m/s.
TEST(PerceivedCueing, ARateReturnsToNeutralInBothModesAsTheClosedFormOnAnyStep) {
  // A 1 rad/s step on each axis: the angle t e^(-wr t) of s / (s + wr)^2, wr = 2.5 rad/s, back
  // to neutral while the rate lasts; on the internal step and on steps of 0.3 ms (the part of a
  // step up to a cycle's moment).
  struct Case {
    const char* name;
    uint32_t mode;
    int64_t stepNs;
  };
  const Case cases[] = {{"classical", KELMA_CUEING_CLASSICAL, 500'000},
                        {"perceived", KELMA_CUEING_PERCEIVED, 500'000},
                        {"classical, 0.3 ms", KELMA_CUEING_CLASSICAL, 300'000},
                        {"perceived, 0.3 ms", KELMA_CUEING_PERCEIVED, 300'000}};
  for (const Case& c : cases) {
    for (int axis = 0; axis < 3; ++axis) {
      kelma_cueing parameters = DefaultCueing();
      parameters.mode = c.mode;
      CueingFilter filter;
      filter.Configure(parameters);
      CueingInput in;
      in.rate[axis] = 1.0;
      const double stepS = static_cast<double>(c.stepNs) * 1e-9;
      double peak = 0.0;
      const int steps = static_cast<int>(std::lround(10.0 / stepS));
      for (int k = 1; k <= steps; ++k) {
        filter.StepFor(in, c.stepNs);
        const double t = k * stepS;
        ASSERT_NEAR(filter.Pose(axis), t * std::exp(-2.5 * t), 1e-9)
            << c.name << ", axis " << axis << ", " << t << " s";
        peak = std::fmax(peak, filter.Pose(axis));
      }
      EXPECT_NEAR(peak, 0.14715, 1e-5) << c.name;
      EXPECT_LT(std::fabs(filter.Pose(axis)), 1e-9) << c.name << ", axis " << axis;
    }
  }
}

TEST(PerceivedCueing, ChangingModeWhileMovingMakesNoJump) {
  kelma_cueing classical = DefaultCueing();
  kelma_cueing perceived = Perceived();
  CueingFilter filter;
  filter.Configure(classical);
  CueingInput in;
  in.accel[0] = 2.0;
  in.accel[1] = -1.0;
  in.accel[2] = 0.5;
  const auto poseOf = [&](double out[kCueingChannels]) {
    for (int i = 0; i < kCueingChannels; ++i) {
      out[i] = filter.Pose(i);
    }
  };
  double before[kCueingChannels];
  double after[kCueingChannels];
  for (const kelma_cueing* next : {&perceived, &classical, &perceived}) {
    for (int k = 0; k < 4000; ++k) {
      filter.Step(in);
    }
    poseOf(before);
    filter.Configure(*next);
    poseOf(after);
    ASSERT_EQ(filter.Mode(), next->mode);
    for (int i = 0; i < kCueingChannels; ++i) {
      ASSERT_NEAR(after[i], before[i], 1e-12) << "channel " << i;
    }
    // The same algorithm from rest alone, beside it: the difference is the switch's offset.
    CueingFilter alone;
    alone.Configure(*next);
    bool moved = false;
    for (int k = 0; k < 30000; ++k) {
      poseOf(before);
      const double aloneBefore[2] = {alone.Pose(kPitch), alone.Pose(kSurge)};
      filter.Step(in);
      alone.Step(in);
      poseOf(after);
      const double offsetChange[2] = {
          (after[kPitch] - alone.Pose(kPitch)) - (before[kPitch] - aloneBefore[0]),
          (after[kSurge] - alone.Pose(kSurge)) - (before[kSurge] - aloneBefore[1])};
      ASSERT_LE(std::fabs(offsetChange[0]), double{next->tiltRateLimit} * kStepS + 1e-12) << k;
      ASSERT_LE(std::fabs(offsetChange[1]), kModeSwitchSpeed * kStepS + 1e-12) << k;
      moved = moved || std::fabs(offsetChange[0]) > 0.0;
    }
    EXPECT_TRUE(moved);
    // Fifteen seconds on, the offset is gone: the pose is the algorithm's own.
    EXPECT_NEAR(filter.Pose(kPitch), alone.Pose(kPitch), 1e-9);
    EXPECT_NEAR(filter.Pose(kSurge), alone.Pose(kSurge), 1e-9);
  }
}

}  // namespace
}  // namespace KELMASDK

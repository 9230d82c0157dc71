#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "profile/profile_filter.h"

namespace KELMASDK::profile {
namespace {

constexpr double kCycle = 0.005;

Profile OneInput(std::size_t input, const InputSettings& settings) {
  Profile profile;
  profile.inputs[input] = settings;
  return profile;
}

// A filter that has taken `profile` over completely with the pose at rest at `at`.
ProfileFilter Settled(const Profile& profile, double at = 0.0) {
  ProfileFilter filter;
  Pose pose{};
  pose.fill(at);
  filter.Step(pose, kCycle);
  filter.Switch(profile);
  for (int i = 0; i < 10000 && !filter.Settled(); ++i) {
    pose.fill(at);
    filter.Step(pose, kCycle);
  }
  EXPECT_TRUE(filter.Settled());
  return filter;
}

TEST(ProfileFilter, InvertFlipsTheSignExactly) {
  for (const double gain : {0.3, 1.0, 2.5}) {
    for (const double x : {-1.0, -0.7, -0.123456789, 0.0, 1e-7, 0.33, 0.999, 1.0}) {
      InputSettings s;
      s.gain = gain;
      s.inputLimit = 0.8;
      s.deadband = 0.05;
      InputSettings inverted = s;
      inverted.invert = true;
      EXPECT_EQ(MapInput(inverted, x), -MapInput(s, x)) << gain << " " << x;
    }
  }
}

// Documented: v = clamp(x / inputLimit, -1, 1); deadband d: 0 for |v| <= d, else
// sign(v) (|v| - d) / (1 - d); then clamp(gain * v, -1, 1).
TEST(ProfileFilter, GainInputLimitAndDeadbandMapAsDocumented) {
  struct Case {
    double gain, limit, deadband, x, expected;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 0.4, 0.4},         {0.5, 1, 0, 1, 0.5},    {0.5, 1, 0, -0.8, -0.4},
      {2, 1, 0, 0.3, 0.6},         {2, 1, 0, 0.75, 1},     {2, 1, 0, -0.9, -1},
      {1, 0.5, 0, 0.25, 0.5},      {1, 0.5, 0, 0.5, 1},    {1, 0.5, 0, 0.9, 1},
      {1, 0.5, 0, -0.6, -1},       {0, 1, 0, 0.9, 0},      {1, 1, 0.1, 0.1, 0},
      {1, 1, 0.1, -0.05, 0},       {1, 1, 0.1, 0.55, 0.5}, {1, 1, 0.1, -1, -1},
      {1, 0.5, 0.2, 0.3, 0.5},     {4, 0.25, 0.5, 0.1, 0}, {4, 0.25, 0.5, 0.15, 0.8},
      {1, 1, 0.5, 0.5000001, 2e-7}};
  for (const Case& c : cases) {
    InputSettings s;
    s.gain = c.gain;
    s.inputLimit = c.limit;
    s.deadband = c.deadband;
    EXPECT_NEAR(MapInput(s, c.x), c.expected, 1e-12)
        << c.gain << " " << c.limit << " " << c.deadband << " " << c.x;
  }
}

TEST(ProfileFilter, SmoothingIsTheExactFirstOrderStepResponse) {
  // tau = 0.1 s: 1 - e^-1 = 63.2 % at 0.1 s, at every cycle 1 - e^(-t / tau), whatever the
  // cycle lengths.
  for (const bool irregular : {false, true}) {
    InputSettings s;
    s.smoothingTau = 0.1;
    ProfileFilter filter = Settled(OneInput(3, s));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> length(0.001, 0.02);
    Pose pose{};
    pose[3] = 1.0;
    filter.Step(pose, 0.5);  // the cycle that sees the step: the response starts here
    EXPECT_EQ(pose[3], 0.0);
    double t = 0.0;
    bool sawTenth = false;
    while (t < 0.5) {
      const double dt = irregular ? length(random) : kCycle;
      t += dt;
      pose[3] = 1.0;
      filter.Step(pose, dt);
      EXPECT_NEAR(pose[3], 1.0 - std::exp(-t / 0.1), 1e-12) << t;
      if (!sawTenth && t >= 0.1 - 1e-9) {
        sawTenth = true;
        // Within one cycle of 0.1 s: between the values one cycle either side.
        EXPECT_GE(pose[3], 1.0 - std::exp(-(0.1 - dt) / 0.1) - 1e-12);
        EXPECT_LE(pose[3], 1.0 - std::exp(-(0.1 + dt) / 0.1) + 1e-12);
        if (!irregular) {
          EXPECT_NEAR(pose[3], 0.632120558828558, 1e-9);
        }
      }
    }
    EXPECT_TRUE(sawTenth);
  }
}

TEST(ProfileFilter, RateLimitIsNeverExceededSampledEveryCycle) {
  InputSettings s;
  s.rateLimit = 2.0;
  s.smoothingTau = 0.02;
  Profile profile;
  profile.inputs.fill(s);
  ProfileFilter filter = Settled(profile);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::uniform_real_distribution<double> length(0.001, 0.03);
  Pose last{};
  double fastest = 0.0;
  for (int cycle = 0; cycle < 5000; ++cycle) {
    const double dt = length(random);
    Pose pose{};
    for (double& v : pose) {
      v = cycle % 40 < 20 ? value(random) : (cycle % 80 < 40 ? 1.0 : -1.0);
    }
    filter.Step(pose, dt);
    for (std::size_t i = 0; i < kPoseInputs; ++i) {
      const double speed = std::fabs(pose[i] - last[i]) / std::min(dt, kMaxStepSeconds);
      EXPECT_LE(speed, 2.0 * (1 + 1e-9)) << cycle << " " << i;
      fastest = std::max(fastest, speed);
    }
    last = pose;
  }
  // The limit was reached, not merely respected by a slow input.
  EXPECT_GT(fastest, 1.99);
}

TEST(ProfileFilter, NewProfileBlendsWithoutExceedingTheRateLimit) {
  InputSettings strong;
  strong.gain = 1.0;
  InputSettings weak;
  weak.gain = 0.2;
  weak.rateLimit = 0.5;
  ProfileFilter filter = Settled(OneInput(0, strong), 1.0);
  filter.Switch(OneInput(0, weak));
  Pose pose{};
  pose.fill(1.0);
  double last = 1.0;
  double t = 0.0;
  while (!filter.Settled() && t < 10.0) {
    pose.fill(1.0);
    filter.Step(pose, kCycle);
    t += kCycle;
    EXPECT_LE(std::fabs(pose[0] - last), 0.5 * kCycle * (1 + 1e-9)) << t;
    last = pose[0];
  }
  EXPECT_NEAR(last, 0.2, 1e-9);
  // 0.8 to cover at 0.5 per second.
  EXPECT_GE(t, 1.6 - 2 * kCycle);
}

// 300 cycles of every input at 0.8: pitch moves linearly from `from` to `to` over the blend's
// second, roll stays at 0.8; `alsoEachCycle(t, w)` checks more at each cycle's time and weight.
template <typename Check>
void ExpectLinearBlend(ProfileFilter& filter, double from, double to, Check alsoEachCycle) {
  Pose pose{};
  double t = 0.0;
  for (int cycle = 0; cycle < 300; ++cycle) {
    pose.fill(0.8);
    filter.Step(pose, kCycle);
    t += kCycle;
    const double w = std::min(1.0, t / kBlendSeconds);
    EXPECT_NEAR(pose[1], from + (to - from) * w, 1e-9) << t;
    EXPECT_NEAR(pose[0], 0.8, 1e-12);
    alsoEachCycle(t, w);
  }
}

TEST(ProfileFilter, BlendWithoutRateLimitRampsOverOneSecond) {
  InputSettings half;
  half.gain = 0.5;
  ProfileFilter filter = Settled(Profile{}, 0.8);
  filter.Switch(OneInput(1, half));
  ExpectLinearBlend(filter, 0.8, 0.4, [](double, double) {});
  EXPECT_TRUE(filter.Settled());
}

TEST(ProfileFilter, SwitchingOffRampsBackToTheValuesAsWrittenOverOneSecond) {
  InputSettings half;
  half.gain = 0.5;
  Profile profile = OneInput(1, half);
  profile.outputs[0].invert = true;
  ProfileFilter filter = Settled(profile, 0.8);
  filter.SwitchOff();
  ExpectLinearBlend(filter, 0.4, 0.8, [&](double t, double w) {
    // The target map blends back as well: axis1's scale from -1 to 1.
    EXPECT_NEAR(filter.Outputs().scale[0], -1.0 + 2.0 * w, 1e-9) << t;
    EXPECT_EQ(filter.Active(), w < 1.0) << t;
  });
  Pose pose{};
  // No profile again: the values pass as written, beyond the pose limits too.
  pose.fill(1.5);
  filter.Step(pose, kCycle);
  EXPECT_EQ(pose[1], 1.5);
  EXPECT_TRUE(filter.Settled());
  EXPECT_TRUE(filter.Outputs().identity);
  // A profile after it blends in from there as from no profile.
  filter.Switch(profile);
  EXPECT_TRUE(filter.Active());
  ProfileFilter none;
  none.SwitchOff();
  EXPECT_FALSE(none.Active());
  EXPECT_TRUE(none.Settled());
}

TEST(ProfileFilter, NoProfilePassesValuesUnchanged) {
  ProfileFilter filter;
  Pose pose{0.1, -0.2, 0.3, -0.4, 0.5, -1.5};
  const Pose written = pose;
  filter.Step(pose, kCycle);
  EXPECT_EQ(pose, written);
  EXPECT_FALSE(filter.Active());
  EXPECT_TRUE(filter.Outputs().identity);
}

TEST(ProfileFilter, NotFiniteValuesPassAndLeaveTheStateAlone) {
  InputSettings s;
  s.smoothingTau = 0.1;
  s.rateLimit = 1.0;
  Profile profile;
  profile.inputs.fill(s);
  ProfileFilter filter = Settled(profile, 0.5);
  Pose pose{};
  pose.fill(std::numeric_limits<double>::quiet_NaN());
  pose[1] = std::numeric_limits<double>::infinity();
  filter.Step(pose, kCycle);
  EXPECT_TRUE(std::isnan(pose[0]));
  EXPECT_TRUE(std::isinf(pose[1]));
  pose.fill(0.5);
  filter.Step(pose, kCycle);
  for (const double v : pose) {
    EXPECT_EQ(v, 0.5);
  }
}

TEST(ProfileFilter, OutputMapInvertsAboutTheMiddleAndMapsOntoTheRange) {
  Profile profile;
  profile.outputs[0] = {true, 0.0, 1.0};
  profile.outputs[1] = {false, 0.2, 0.6};
  profile.outputs[2] = {true, 0.2, 0.6};
  const OutputMap map = MapOfOutputs(profile);
  EXPECT_FALSE(map.identity);
  for (const double t : {0.0, 0.1, 0.5, 0.77, 1.0}) {
    EXPECT_NEAR(t * map.scale[0] + map.offset[0], 1.0 - t, 1e-15);
    EXPECT_NEAR(t * map.scale[1] + map.offset[1], 0.2 + 0.4 * t, 1e-15);
    EXPECT_NEAR(t * map.scale[2] + map.offset[2], 0.2 + 0.4 * (1.0 - t), 1e-15);
    EXPECT_EQ(t * map.scale[3] + map.offset[3], t);
  }
  EXPECT_TRUE(MapOfOutputs(Profile{}).identity);
}

TEST(ProfileFilter, ABlendFromNoProfileStartsWhereThePoseLimitsLeftTheValue) {
  // Written beyond the range: the seat went to the end, and the blend starts there.
  InputSettings half;
  half.gain = 0.5;
  ProfileFilter filter;
  Pose pose{};
  pose.fill(1.5);
  filter.Step(pose, kCycle);
  EXPECT_EQ(pose[0], 1.5);  // no profile: as written
  filter.Switch(OneInput(0, half));
  for (int cycle = 0; cycle < 300; ++cycle) {
    pose.fill(1.5);
    filter.Step(pose, kCycle);
    for (const double v : pose) {
      EXPECT_LE(v, 1.0);
    }
    EXPECT_NEAR(pose[0], 1.0 - 0.5 * std::min(1.0, (cycle + 1) * kCycle / kBlendSeconds), 1e-9);
  }
}

}  // namespace
}  // namespace KELMASDK::profile

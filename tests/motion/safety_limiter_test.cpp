// The safety limiter against closed forms: what passes unchanged, the shapes of a limited step
// (constant velocity, constant acceleration, the jump cap, the braking that stops on the
// target), the bounds kept for hostile signals, the approach used by the software stop, and the
// settings that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "motion/safety_limiter.h"
#include "motion/safety_limits.h"

namespace KELMASDK {
namespace {

SafetyBounds Bounds(double velocity, double acceleration, double jump) {
  SafetyBounds b;
  b.velocity.fill(velocity);
  b.acceleration.fill(acceleration);
  b.jump.fill(jump);
  return b;
}

ActuatorTargets All(float value) {
  ActuatorTargets t;
  t.fill(value);
  return t;
}

// Runs one actuator's asked targets through the limiter at a fixed step; returns what was sent.
std::vector<double> Drive(const std::vector<float>& asked, double step, const SafetyBounds& bounds,
                          float start, uint32_t* cutMask = nullptr) {
  SafetyLimiter limiter;
  limiter.Reset(All(start));
  std::vector<double> sent;
  for (const float a : asked) {
    ActuatorTargets t = All(start);
    t[0] = a;
    const SafetyCuts cuts = limiter.Apply(t, 1, step, bounds);
    if (cutMask != nullptr) {
      *cutMask |= cuts.mask;
    }
    sent.push_back(t[0]);
  }
  return sent;
}

// The three limits, checked on the targets sent, with `slack` as a fraction of each limit.
// Targets go out as floats: their rounding makes up to about 0.2 % of the limits at 1 ms steps.
void ExpectWithinLimits(const std::vector<double>& sent, double start, double step, double velocity,
                        double acceleration, double jump, double slack = 2e-3,
                        double speedBefore = 0) {
  double before = start;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const double move = sent[k] - before;
    const double speed = move / step;
    ASSERT_LE(std::fabs(speed), velocity * (1 + slack)) << "step " << k;
    ASSERT_LE(std::fabs(move), jump * (1 + slack)) << "step " << k;
    ASSERT_LE(std::fabs(speed - speedBefore), acceleration * step * (1 + slack)) << "step " << k;
    before = sent[k];
    speedBefore = speed;
  }
}

TEST(SafetyLimiter, TargetsWithinTheLimitsPassBitForBitAndCutNothing) {
  struct Case {
    const char* name;
    std::function<float(int)> signal;
  };
  // 5 ms steps; limits 2 range/s, 150 range/s^2, 0.05 a cycle.
  const Case cases[] = {
      {"rest", [](int) { return 0.5F; }},
      // From rest: 1.9 range/s and 11.8 range/s^2 at most.
      {"1 Hz sine of 0.3", [](int k) { return 0.5F - 0.3F * std::cos(6.2831853F * k * 0.005F); }},
      // 1.6 range/s, 49 range/s^2.
      {"5 Hz sine of 0.05",
       [](int k) { return 0.5F - 0.05F * std::cos(6.2831853F * 5 * k * 0.005F); }},
      // A smoothstep from 0.2 to 0.8 over 0.4 s: 2.25 range/s would be too fast; over 0.6 s,
      // 1.5 range/s and 10 range/s^2.
      {"smoothstep over 0.6 s",
       [](int k) {
         const float s = std::min(1.0F, k * 0.005F / 0.6F);
         return 0.2F + 0.6F * s * s * (3 - 2 * s);
       }},
  };
  for (const Case& c : cases) {
    SafetyLimiter limiter;
    limiter.Reset(All(c.signal(0)));
    for (int k = 1; k < 80; ++k) {
      ActuatorTargets t = All(c.signal(0));
      t[0] = c.signal(k);
      const float asked = t[0];
      const SafetyCuts cuts = limiter.Apply(t, 6, 0.005, Bounds(2, 150, 0.05));
      ASSERT_FALSE(cuts.Any()) << c.name << " step " << k;
      ASSERT_EQ(std::memcmp(&t[0], &asked, sizeof asked), 0) << c.name << " step " << k;
      ASSERT_FALSE(limiter.Chasing());
    }
  }
}

TEST(SafetyLimiter, AVelocityLimitedStepMovesAtTheLimitAndLandsOnTheTarget) {
  // Acceleration and jump out of the way: x_k = v k step until the target.
  uint32_t mask = 0;
  const std::vector<double> sent =
      Drive(std::vector<float>(120, 0.9F), 0.005, Bounds(1.0, 1e9, 1.0), 0.4F, &mask);
  for (int k = 0; k < 99; ++k) {
    ASSERT_NEAR(sent[k], 0.4 + 1.0 * (k + 1) * 0.005, 1e-6) << k;
  }
  EXPECT_NEAR(sent[99], 0.9, 1e-6);
  EXPECT_EQ(sent.back(), 0.9F);
  EXPECT_NE(mask & 1U, 0U);  // the velocity limit of actuator 1
}

TEST(SafetyLimiter, AnAccelerationLimitedStepFollowsTheParabolaThenBrakesOntoTheTarget) {
  // Velocity out of the way: from rest, the speed grows by a step each step, so
  // x_k = a step^2 k (k + 1) / 2, up to the half-way point; then it brakes symmetrically.
  const double a = 10, step = 0.005;
  const std::vector<double> sent =
      Drive(std::vector<float>(400, 1.0F), step, Bounds(1e6, a, 1.0), 0.0F);
  for (int k = 0; k < 40; ++k) {
    ASSERT_NEAR(sent[k], a * step * step * (k + 1) * (k + 2) / 2.0, 1e-6) << k;
  }
  ExpectWithinLimits(sent, 0.0, step, 1e6, a, 1.0);
  // Time-optimal under a: 2 sqrt(d / a) = 0.632 s; braking in steps costs a few steps more.
  std::size_t arrived = 0;
  while (arrived < sent.size() && sent[arrived] != 1.0F) {
    ++arrived;
  }
  EXPECT_NEAR(static_cast<double>(arrived + 1) * step, 2 * std::sqrt(1.0 / a), 0.02);
  for (const double x : sent) {
    ASSERT_LE(x, 1.0);  // no overshoot
  }
}

TEST(SafetyLimiter, TheJumpLimitCapsEachCycleAfterALateCycle) {
  // 50 ms cycles: the velocity limit would allow 0.1 a cycle, the jump limit 0.03.
  uint32_t mask = 0;
  const std::vector<double> sent =
      Drive(std::vector<float>(25, 0.8F), 0.05, Bounds(2.0, 1e9, 0.03), 0.2F, &mask);
  for (int k = 0; k < 19; ++k) {
    ASSERT_NEAR(sent[k], 0.2 + 0.03 * (k + 1), 1e-6) << k;
  }
  EXPECT_NEAR(sent[19], 0.8, 1e-6);
  EXPECT_EQ(sent.back(), 0.8F);
  EXPECT_NE(mask & (1U << 12), 0U);  // the jump limit of actuator 1
}

TEST(SafetyLimiter, HostileSignalsNeverExceedAnyLimit) {
  struct Case {
    const char* name;
    std::function<float(int)> signal;
    double step;
  };
  const Case cases[] = {
      {"step of the whole range", [](int k) { return k < 3 ? 0.01F : 0.99F; }, 0.005},
      {"50 Hz square wave at 1 kHz", [](int k) { return (k / 10) % 2 == 0 ? 0.01F : 0.99F; },
       0.001},
      {"50 Hz square wave at 200 Hz", [](int k) { return (k / 2) % 2 == 0 ? 0.2F : 0.8F; }, 0.005},
      {"alternate every cycle", [](int k) { return k % 2 == 0 ? 0.01F : 0.99F; }, 0.005},
      {"huge values", [](int k) { return k % 3 == 0 ? 3e38F : -3e38F; }, 0.005},
      {"late cycles", [](int k) { return (k / 4) % 2 == 0 ? 0.1F : 0.9F; }, 0.2},
  };
  const double v = 2, a = 150, j = 0.05;
  for (const Case& c : cases) {
    std::vector<float> asked;
    for (int k = 0; k < 3000; ++k) {
      asked.push_back(c.signal(k));
    }
    const std::vector<double> sent = Drive(asked, c.step, Bounds(v, a, j), 0.5F);
    SCOPED_TRACE(c.name);
    // A late cycle counts as kMaxStepS.
    ExpectWithinLimits(sent, 0.5, std::min(c.step, kMaxStepS), v, a, j);
  }
}

TEST(SafetyLimiter, ValuesThatAreNotNumbersAreLeftAloneAndChangeNothing) {
  SafetyLimiter limiter;
  limiter.Reset(All(0.5F));
  ActuatorTargets t = All(0.5F);
  t[2] = std::numeric_limits<float>::quiet_NaN();
  const SafetyCuts cuts = limiter.Apply(t, 6, 0.005, Bounds(2, 150, 0.05));
  EXPECT_FALSE(cuts.Any());
  EXPECT_TRUE(std::isnan(t[2]));
  EXPECT_EQ(limiter.Position()[2], 0.5);
}

TEST(SafetyLimiter, TheApproachReachesItsGoalWithinItsTimeFromAnyPoseAndSpeed) {
  struct Case {
    float from;
    double speed;  // range/s at the start
    float goal;
  };
  const Case cases[] = {{0.5F, 0, 0.0F},     {1.0F, 0, 0.0F},    {0.0F, 0, 1.0F},
                        {0.3F, 2.0, 0.0F},   {0.3F, -2.0, 1.0F}, {0.97F, 2.0, 0.0F},
                        {0.03F, -2.0, 1.0F}, {0.5F, 0, 0.5F}};
  const double v = 2, a = 150, j = 0.05, time = 1.5;
  for (const double step : {0.005, 0.008, 0.001}) {
    for (const Case& c : cases) {
      SafetyLimiter limiter;
      limiter.Reset(All(c.from));
      // Bring it up to speed: a ramp asked at c.speed.
      double x = c.from;
      if (c.speed != 0) {
        const double back = c.from - c.speed * 0.2;
        limiter.Reset(All(static_cast<float>(back)));
        for (double t = 0; t < 0.2 - 1e-12; t += step) {
          x = back + c.speed * (t + step);
          ActuatorTargets asked = All(static_cast<float>(x));
          limiter.Apply(asked, 1, step, Bounds(100, 1e9, 1));
        }
      }
      const SafetyBounds bounds = ApproachBounds(limiter, All(c.goal), 1, time, Bounds(v, a, j));
      EXPECT_LE(bounds.velocity[0], v);
      std::vector<double> sent;
      const double start = limiter.Position()[0];
      double t = 0;
      while (t < time + step && (sent.empty() || sent.back() != c.goal)) {
        ActuatorTargets goal = All(c.goal);
        limiter.Apply(goal, 1, step, bounds);
        sent.push_back(goal[0]);
        t += step;
      }
      SCOPED_TRACE(testing::Message() << "from " << c.from << " at " << c.speed << " to " << c.goal
                                      << ", steps of " << step);
      ASSERT_EQ(sent.back(), c.goal);
      EXPECT_LE(t, time + step);
      // The first step may brake from c.speed: the limits hold from there on.
      if (sent.size() > 1) {
        ExpectWithinLimits(std::vector<double>(sent.begin() + 1, sent.end()), sent[0], step, v, a,
                           j, 2e-3, (sent[0] - start) / step);
      }
    }
  }
}

TEST(SafetySettings, DefaultsAreValidAndBadFieldsAreNamed) {
  kelma_safety four{}, six{};
  ASSERT_TRUE(SafetyDefaults(4, four));
  ASSERT_TRUE(SafetyDefaults(6, six));
  EXPECT_EQ(InvalidSafetyField(four), nullptr);
  EXPECT_EQ(InvalidSafetyField(six), nullptr);
  EXPECT_FALSE(SafetyDefaults(5, six));

  struct Bad {
    std::function<void(kelma_safety&)> change;
    const char* field;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Bad cases[] = {
      {[](kelma_safety& s) { s.velocity[0] = 0; }, "velocity[0]"},
      {[](kelma_safety& s) { s.velocity[5] = -1; }, "velocity[5]"},
      {[=](kelma_safety& s) { s.velocity[2] = nan; }, "velocity[2]"},
      {[](kelma_safety& s) { s.velocity[1] = 1e6F; }, "velocity[1]"},
      {[](kelma_safety& s) { s.acceleration[3] = 0; }, "acceleration[3]"},
      {[=](kelma_safety& s) { s.acceleration[0] = inf; }, "acceleration[0]"},
      {[](kelma_safety& s) { s.acceleration[4] = 1e9F; }, "acceleration[4]"},
      {[](kelma_safety& s) { s.jump[1] = 0; }, "jump[1]"},
      {[](kelma_safety& s) { s.jump[2] = 2; }, "jump[2]"},
      {[](kelma_safety& s) { s.stopTime = 0; }, "stopTime"},
      {[=](kelma_safety& s) { s.stopTime = nan; }, "stopTime"},
      {[](kelma_safety& s) { s.stopTime = 100; }, "stopTime"},
      // A whole-range move at 0.5 range/s takes 2 s: a stop of 1.5 s could not be kept.
      {[](kelma_safety& s) { s.velocity[4] = 0.5F; }, "stopTime"},
      {[](kelma_safety& s) { s.flags = 6; }, "flags"},
  };
  for (const Bad& c : cases) {
    kelma_safety s = six;
    c.change(s);
    const char* field = InvalidSafetyField(s);
    ASSERT_NE(field, nullptr) << c.field;
    EXPECT_STREQ(field, c.field);
  }
}

}  // namespace
}  // namespace KELMASDK

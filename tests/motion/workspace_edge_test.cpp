// The workspace's soft edge against the closed form of a uniform deceleration.
#include <gtest/gtest.h>

#include <cmath>

#include "motion/workspace_edge.h"

namespace KELMASDK {
namespace {

constexpr double kStepS = 0.0005;

// An input running at v towards an edge e beyond which it goes on: the cue follows it until the
// distance left is v^2 / (2 a), then decelerates at a and comes to rest at e:
//   y(t) = v t                                   for t <= t1 = (e - v^2 / (2 a)) / v
//   y(t) = v t - a (t - t1)^2 / 2                for t1 <= t <= t1 + v / a
//   y(t) = e                                     after.
TEST(WorkspaceEdge, ARampIntoTheEdgeDeceleratesUniformlyAndRestsThere) {
  const double v = 2.0;
  const double e = 1.0;
  const double a = 10.0;
  const double t1 = (e - v * v / (2 * a)) / v;
  const auto closed = [&](double t) {
    if (t <= t1) {
      return v * t;
    }
    if (t <= t1 + v / a) {
      return v * t - a * (t - t1) * (t - t1) / 2;
    }
    return e;
  };
  WorkspaceEdge edge;
  double previous = 0.0;
  double previousVelocity = 0.0;
  for (int k = 1; k <= 2000; ++k) {
    const double t = k * kStepS;
    edge.Step(v * t, e, a, kStepS);
    ASSERT_NEAR(edge.Value(), closed(t), 2e-3) << t;
    ASSERT_LE(edge.Value(), e);
    const double velocity = (edge.Value() - previous) / kStepS;
    if (k > 1) {
      // The deceleration stays at a.
      ASSERT_GE((velocity - previousVelocity) / kStepS, -1.0001 * a) << t;
    }
    previous = edge.Value();
    previousVelocity = velocity;
    ASSERT_EQ(edge.AtEdge(), edge.Value() >= e) << t;
  }
  EXPECT_EQ(edge.Value(), e);
  EXPECT_TRUE(edge.AtEdge());
  // An input coming back inside is followed at once (the braking is towards the far edge, 2 e
  // away), to the other side.
  for (int k = 1; k <= 500; ++k) {
    const double x = e - v * k * kStepS;
    edge.Step(x, e, a, kStepS);
    ASSERT_EQ(edge.Value(), x) << k;
    ASSERT_FALSE(edge.AtEdge());
  }
}

TEST(WorkspaceEdge, FarFromTheEdgeTheCueIsItsInput) {
  WorkspaceEdge edge;
  for (int k = 1; k <= 1000; ++k) {
    const double x = 0.5 * std::sin(k * kStepS * 6.0);
    edge.Step(x, 1.0, 10.0, kStepS);
    ASSERT_EQ(edge.Value(), x) << k;
  }
}

}  // namespace
}  // namespace KELMASDK

// The host's safety settings on an object that was never opened: what each call accepts.
#include <gtest/gtest.h>

#include <climits>

#include "engine/client_context.h"
#include "engine/safety_settings.h"
#include "kelma.h"

namespace KELMASDK {
namespace {

// Checks the time-out and reconnection setters through their getters, first on a bare
// ClientContext, then through the KELMA class. The parameterized cases cover both edges of the
// accepted range, 50 to 60000 ms, plus 0 for off. No test calls Open, so parked and ready must
// read false throughout.
struct TimeoutCase {
  const char* name;
  int milliseconds;
  int result;
  int armed;  // what GetHostTimeout reads afterwards, starting from 100
};

class HostTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(HostTimeoutTest, AcceptsOffAndTheArmedRangeOnly) {
  const TimeoutCase& c = GetParam();
  ClientContext context;
  // 100 differs from each accepted value in the table, so the read-back tells a kept setting from
  // a stored one: 49 returns -1 and still reads 100, while 50 returns 0 and reads 50.
  ASSERT_EQ(SetHostTimeout(context, 100), 0);
  EXPECT_EQ(SetHostTimeout(context, c.milliseconds), c.result);
  EXPECT_EQ(GetHostTimeout(context), c.armed);
  EXPECT_FALSE(IsParked(context));
}

// The lambda turns each case's name into the test's suffix, so names must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, HostTimeoutTest,
    ::testing::Values(
        TimeoutCase{.name = "Off", .milliseconds = 0, .result = 0, .armed = 0},
        TimeoutCase{.name = "Lowest", .milliseconds = 50, .result = 0, .armed = 50},
        TimeoutCase{.name = "Highest", .milliseconds = 60000, .result = 0, .armed = 60000},
        TimeoutCase{.name = "One", .milliseconds = 1, .result = -1, .armed = 100},
        TimeoutCase{.name = "JustBelow", .milliseconds = 49, .result = -1, .armed = 100},
        TimeoutCase{.name = "JustAbove", .milliseconds = 60001, .result = -1, .armed = 100},
        TimeoutCase{.name = "Negative", .milliseconds = -1, .result = -1, .armed = 100},
        TimeoutCase{.name = "Lowest32", .milliseconds = INT_MIN, .result = -1, .armed = 100},
        TimeoutCase{.name = "Highest32", .milliseconds = INT_MAX, .result = -1, .armed = 100}),
    [](const ::testing::TestParamInfo<TimeoutCase>& param) { return param.param.name; });

TEST(SafetySettings, AllOffAtConstructionAndReconnectionToggles) {
  ClientContext context;
  EXPECT_EQ(GetHostTimeout(context), 0);
  EXPECT_FALSE(IsParked(context));
  EXPECT_FALSE(GetReconnect(context));
  EXPECT_FALSE(IsReady(context));
  SetReconnect(context, true);
  EXPECT_TRUE(GetReconnect(context));
  SetReconnect(context, false);
  EXPECT_FALSE(GetReconnect(context));
}

TEST(SafetySettings, ClassMethodsOnAnObjectThatWasNeverOpened) {
  KELMA kelma;
  // Rejected while nothing is armed, so the getter must still read 0.
  EXPECT_EQ(kelma.SetHostTimeout(49), -1);
  EXPECT_EQ(kelma.GetHostTimeout(), 0);
  EXPECT_EQ(kelma.SetHostTimeout(250), 0);
  EXPECT_EQ(kelma.GetHostTimeout(), 250);
  EXPECT_FALSE(kelma.IsParked());
  EXPECT_FALSE(kelma.IsReady());
  kelma.SetReconnect(true);
  EXPECT_TRUE(kelma.GetReconnect());
  // EXPECT_STREQ fails on a null pointer here, so the getter must return a real empty string.
  EXPECT_STREQ(kelma.GetKELMASerialNumber(), "");
}

}  // namespace
}  // namespace KELMASDK

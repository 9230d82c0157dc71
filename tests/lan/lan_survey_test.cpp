// The seat list's LAN part: every unit that answers the ping is listed, and nothing but the
// ping is sent.
#include <gtest/gtest.h>

#include "lan/lan_survey.h"
#include "lan_sim.h"
#include "lan_test_support.h"
#include "platform/clock.h"
#include "protocol/controller_models.h"

namespace KELMASDK {
namespace {

using namespace lantest;

int64_t In(int64_t ms) { return platform::MonotonicNowNs() + ms * 1'000'000; }

TEST(LanSurvey, ListsTheUnitThatAnswersAndSendsOnlyThePing) {
  sim::LanUnit unit({});
  ASSERT_TRUE(unit.Start());
  const std::vector<LanUnitAnswer> units = SurveyLanUnits(LoopbackInterfaces, In(500));
  ASSERT_EQ(units.size(), 1U);
  // The unit listens on any address; its answer comes from loopback.
  EXPECT_EQ(units[0].address, (platform::Ipv4Endpoint{kLoopback, kUnitPort}));
  EXPECT_EQ(units[0].model, FourAxisUnit);
  EXPECT_EQ(unit.PingCount(), 1U);
  EXPECT_TRUE(unit.Messages().empty());
}

TEST(LanSurvey, NoInterfaceOrNoAnswerListsNothing) {
  EXPECT_TRUE(SurveyLanUnits({}, In(100)).empty());
  sim::LanUnitOptions silent;
  silent.marker.clear();
  sim::LanUnit unit(silent);
  ASSERT_TRUE(unit.Start());
  EXPECT_TRUE(SurveyLanUnits(LoopbackInterfaces, In(200)).empty());
  EXPECT_EQ(unit.PingCount(), 1U);
}

TEST(LanSurvey, AStopEndsTheWait) {
  sim::LanUnitOptions silent;
  silent.marker.clear();
  sim::LanUnit unit(silent);
  ASSERT_TRUE(unit.Start());
  const std::atomic<bool> stop{true};
  EXPECT_TRUE(SurveyLanUnits(LoopbackInterfaces, In(60'000), &stop).empty());
}

}  // namespace
}  // namespace KELMASDK

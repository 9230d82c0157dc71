// The host watchdog of the real kelma.dll under Wine against controllers stuck in a loop during
// a cycle's status read (run.sh): button reports for ever, or a byte every 10 ms with no line
// feed, from "p33808080;" on. Times come from the library's own answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "kelma.h"

namespace {

using namespace std::chrono_literals;
using e2e::Simulator;
using e2e::WaitFor;
using Clock = std::chrono::steady_clock;

// The origin command goes out, or the link counts as lost, within the host time-out, 20 ms and
// one reply time-out (500 ms) of the last Write; Wine adds to every step.
constexpr auto kBound = 100ms + 20ms + 500ms;
constexpr auto kSlack = 80ms;

class DllStuckControllerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (e2e::Env("KELMA_NETNS") != "1") {
      GTEST_SKIP() << "not in a network namespace of its own";
    }
    kelmaClearBackLog();
  }
  void TearDown() override {
    polling.store(false);
    if (poller.joinable()) {
      poller.join();
    }
    kelmaClose();
  }

  std::thread poller;
  std::atomic<bool> polling{true};
  std::atomic<bool> parked{false};
  std::atomic<Clock::rep> notReadyAt{0};
};

TEST_P(DllStuckControllerTest, TheLinkCountsAsLostInTimeAndNothingReadsParked) {
  const Simulator sim(GetParam());
  ASSERT_TRUE(sim.Present()) << "run through run.sh";
  e2e::RememberPort(sim.Port());
  ASSERT_EQ(kelmaOpen(), 0);
  kelmaSetAxisProcessingMode(false);
  ASSERT_TRUE(WaitFor([] { return kelmaIsReady(); }));
  ASSERT_TRUE(sim.WaitForCommand("p80808080;"));
  ASSERT_EQ(kelmaSetHostTimeout(100), 0);
  poller = std::thread([this] {
    while (polling.load()) {
      if (kelmaIsParked()) {
        parked.store(true);
      }
      if (!kelmaIsReady() && notReadyAt.load() == 0) {
        notReadyAt.store(Clock::now().time_since_epoch().count());
      }
      std::this_thread::yield();
    }
  });
  _kelma_data_packet packet = e2e::InitialPacket();
  packet.axis1 = 0.2F;
  packet.speedAxis123 = 0.8F;
  packet.accelAxis123 = 0.5F;
  ASSERT_EQ(kelmaWrite(&packet), 0);
  const Clock::time_point written = Clock::now();
  // Reconnection is off: a lost link ends the loop in state 4.
  ASSERT_TRUE(WaitFor([] { return kelmaGetState() == 4; }, 5s)) << kelmaGetState();
  const auto took = Clock::now() - written;
  EXPECT_LE(took, kBound + kSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_TRUE(WaitFor([this] { return notReadyAt.load() != 0; }, 2s)) << "IsReady stayed true";
  EXPECT_LE(Clock::time_point(Clock::duration(notReadyAt.load())) - written, kBound + kSlack);
  polling.store(false);
  poller.join();
  // No park cycle ran: its origin command was never written.
  EXPECT_FALSE(parked.load());
  EXPECT_EQ(kelmaClose(), 0);
}

INSTANTIATE_TEST_SUITE_P(Controllers, DllStuckControllerTest,
                         ::testing::Values("KELMA_E2E_BUTTONS", "KELMA_E2E_TRICKLE"));

}  // namespace

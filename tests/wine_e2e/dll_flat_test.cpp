// The flat functions of the real kelma.dll, under Wine, against the simulated controllers that
// run.sh puts on COM ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "kelma.h"
#include "test_support/log_texts.h"

namespace {

using e2e::BacklogLines;
using e2e::InitialPacket;
using e2e::InOrder;
using e2e::Simulator;
using e2e::WaitFor;
using Lines = std::vector<std::string>;

// Before any other case: nothing here may have opened the library-wide instance yet.
TEST(FlatBeforeOpen, AnswersWithoutAnInstance) {
  EXPECT_EQ(kelmaGetState(), -1);
  EXPECT_TRUE(kelmaIsRunning());
  EXPECT_STREQ(kelmaGetVersion(), "");
  EXPECT_FALSE(kelmaGetAxisProcessingMode());
  EXPECT_FALSE(kelmaGetOriginMode());
  EXPECT_EQ(kelmaGetStatusEXT4(), 0);
  const _kelma_data_packet packet = InitialPacket();
  EXPECT_EQ(kelmaWrite(&packet), -1);
  EXPECT_EQ(kelmaClose(), -1);
  kelmaSetOriginMode(true);  // no instance to set it on
  EXPECT_FALSE(kelmaGetOriginMode());

  kelmaClearBackLog();
  EXPECT_STREQ(kelmaGetBackLog(), "");
  EXPECT_EQ(kelmaGetBackLogSize(), 0U);
  KELMASDK::Debug::Log("Logged before open.");
  EXPECT_STREQ(kelmaGetBackLog(), "Logged before open.\n");
  EXPECT_EQ(kelmaGetBackLogSize(), 20U);
  kelmaClearBackLog();
  EXPECT_EQ(kelmaGetBackLogSize(), 0U);
}

class FlatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Should a simulator not answer, the library falls back to a LAN discovery that pings every
    // interface Wine lists: only inside a namespace of this run's own.
    if (e2e::Env("KELMA_NETNS") != "1") {
      GTEST_SKIP() << "not in a network namespace of its own";
    }
    kelmaClearBackLog();
  }
  // A failed case must not leave the instance to the next one.
  void TearDown() override { kelmaClose(); }

  // Opens the library-wide instance on the simulator's port.
  void OpenOn(const Simulator& sim) {
    ASSERT_TRUE(sim.Present()) << "run through run.sh";
    e2e::RememberPort(sim.Port());
    ASSERT_EQ(kelmaOpen(), 0);
  }

  // True once the update thread has logged its end.
  static bool Ended() {
    const Lines lines = BacklogLines();
    return !lines.empty() && lines.back() == "KELMA thread has ended.";
  }
};

TEST_F(FlatTest, FourAxisControllerStartsUpAndFollowsThePackets) {
  const Simulator sim("KELMA_E2E_FOUR");
  ASSERT_NO_FATAL_FAILURE(OpenOn(sim));
  // The start-up runs on the update thread: the instance counts as running meanwhile.
  EXPECT_EQ(kelmaGetState(), 7);
  EXPECT_TRUE(kelmaIsRunning());
  EXPECT_TRUE(kelmaGetAxisProcessingMode());
  EXPECT_FALSE(kelmaGetOriginMode());
  EXPECT_STREQ(kelmaGetVersion(), "1.4.0");

  // "usb;" is answered by the link itself; the initial packet gives speed 0.99, acceleration
  // 0.5 and every target at 0.5.
  ASSERT_TRUE(sim.WaitForCommand("p80808080;"));
  EXPECT_EQ(sim.Commands(), (Lines{"d;", "v;", "c;", "key;", "aFC80FFFF;", "p80808080;"}));
  EXPECT_EQ(kelmaGetState(), 7);
  EXPECT_TRUE(kelmaIsRunning());
  EXPECT_TRUE(InOrder(BacklogLines(),
                      {"KELMA thread has been started.", "Successfully connected to the KELMA.",
                       "The KELMA is now ready to go."}));

  // A second open changes nothing: the first instance goes on taking packets.
  EXPECT_EQ(kelmaOpen(), -1);
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 1.0F;
  ASSERT_EQ(kelmaWrite(&packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("p03FCFC80;"));
  // The speed did not change, so no speed command precedes the position.
  EXPECT_EQ(sim.MotionCommands(), (Lines{"aFC80FFFF;", "p80808080;", "p03FCFC80;"}));

  EXPECT_EQ(kelmaClose(), 0);
  ASSERT_FALSE(BacklogLines().empty());
  EXPECT_EQ(BacklogLines().back(), "KELMA thread has ended.");
  // The instance is gone.
  EXPECT_EQ(kelmaGetState(), -1);
  EXPECT_EQ(kelmaWrite(&packet), -1);
  EXPECT_EQ(kelmaClose(), -1);
}

TEST_F(FlatTest, OriginModeOnASixAxisControllerSendsTheRestPosition) {
  const Simulator sim("KELMA_E2E_SIX");
  ASSERT_NO_FATAL_FAILURE(OpenOn(sim));
  // The start-up and its pause of a second are still ahead of the first cycle.
  kelmaSetOriginMode(true);
  EXPECT_TRUE(kelmaGetOriginMode());
  ASSERT_TRUE(sim.WaitForCommand("p000000000000;"));
  EXPECT_EQ(sim.MotionCommands(), (Lines{"a661AFFFF;", "p000000000000;"}));

  // The packet's pose is ignored; the unchanged origin speed is not sent again.
  _kelma_data_packet packet = InitialPacket();
  packet.heave = 1.0F;
  ASSERT_EQ(kelmaWrite(&packet), 0);
  ASSERT_TRUE(sim.WaitForCommands(7));
  EXPECT_EQ(sim.MotionCommands(), (Lines{"a661AFFFF;", "p000000000000;", "p000000000000;"}));
  EXPECT_EQ(kelmaClose(), 0);
}

TEST_F(FlatTest, StatusCodeZeroEndsTheThreadAsLostCommunication) {
  const Simulator sim("KELMA_E2E_LOST");
  ASSERT_NO_FATAL_FAILURE(OpenOn(sim));
  ASSERT_TRUE(WaitFor(Ended));
  EXPECT_TRUE(
      InOrder(BacklogLines(), {KELMASDK::test_support::kLinkLostText,
                               "The KELMA actuator has shut down.", "KELMA thread has ended."}));
  EXPECT_EQ(kelmaGetState(), 4);
  EXPECT_FALSE(kelmaIsRunning());
  // Both commands of the first cycle, that of the initial packet, and no cycle after it (the
  // simulator's record may lag behind the thread's end).
  ASSERT_TRUE(sim.WaitForCommand("p80808080;"));
  EXPECT_EQ(sim.MotionCommands(), (Lines{"aFC80FFFF;", "p80808080;"}));
  EXPECT_EQ(kelmaClose(), 0);
}

TEST_F(FlatTest, WithoutAnyControllerOrLanUnitTheThreadEnds) {
  if (e2e::Env("KELMA_NETNS") != "1") {
    GTEST_SKIP() << "not in a network namespace: with no controller the library would ping "
                    "every interface of this machine";
  }
  if (e2e::Env("KELMA_SANDBOX") != "1") {
    GTEST_SKIP() << "not in the test sandbox: the port search would send to the host's serial "
                    "devices";
  }
  const Simulator none("KELMA_E2E_NONE");
  ASSERT_NO_FATAL_FAILURE(OpenOn(none));
  EXPECT_EQ(kelmaGetState(), 7);
  EXPECT_TRUE(kelmaIsRunning());
  // Only loopback is listed here, so the pings go to 127.255.255.255 and nobody answers.
  ASSERT_TRUE(WaitFor(Ended));
  EXPECT_TRUE(InOrder(BacklogLines(), {"KELMA thread has been started.",
                                       "There is no KELMA available.", "LAN mode has been started.",
                                       "LAN mode has been stopped.", "KELMA thread has ended."}));
  const int state = kelmaGetState();
  EXPECT_TRUE(state == 0 || state == 1) << state;
  EXPECT_FALSE(kelmaIsRunning());
  EXPECT_EQ(kelmaClose(), 0);
}

}  // namespace

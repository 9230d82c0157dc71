// The host watchdog, the gentle resume, reconnection and readiness of the real kelma.dll, under
// Wine, through the flat functions, against the simulated controllers that run.sh puts on COM
// ports. The simulators' records lag a little behind the wire (they are written every 50 ms):
// times are taken from the library's own answers (kelmaIsParked, kelmaIsReady), the order of the
// commands from the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "kelma.h"
#include "test_support/log_texts.h"

namespace {

using namespace std::chrono_literals;
using e2e::BacklogLines;
using e2e::InitialPacket;
using e2e::InOrder;
using e2e::Simulator;
using e2e::WaitFor;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr const char* kParked = KELMASDK::test_support::kParkedText;
constexpr const char* kResumed = KELMASDK::test_support::kResumedText;
constexpr const char* kLost = KELMASDK::test_support::kLinkLostText;
constexpr const char* kReconnecting = KELMASDK::test_support::kReconnectingText;

long Count(const Lines& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// Axis processing off: axis1 goes to the wire as written ("p33808080;" for 0.2), speed 0.8 and
// acceleration 0.5 ("aCC80FFFF;").
_kelma_data_packet Packet(float axis1) {
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = axis1;
  packet.speedAxis123 = 0.8F;
  packet.accelAxis123 = 0.5F;
  return packet;
}

TEST(FlatSafetyWithoutAnInstance, SettersRefuseAndGettersAreOff) {
  EXPECT_EQ(kelmaSetHostTimeout(100), -1);
  EXPECT_EQ(kelmaGetHostTimeout(), 0);
  EXPECT_FALSE(kelmaIsParked());
  kelmaSetReconnect(true);
  EXPECT_FALSE(kelmaGetReconnect());
  EXPECT_FALSE(kelmaIsReady());
  EXPECT_STREQ(kelmaGetSerialNumber(), "");
  EXPECT_EQ(kelmaSetCallbackUpdateFunction(nullptr), -1);
}

class FlatSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::Env("KELMA_NETNS") != "1") {
      GTEST_SKIP() << "not in a network namespace of its own";
    }
    kelmaClearBackLog();
  }
  void TearDown() override { kelmaClose(); }

  // Opens on the simulator's port with axis processing off and waits for the loop and the
  // initial packet's cycle.
  void OpenReady(const Simulator& sim) {
    ASSERT_TRUE(sim.Present()) << "run through run.sh";
    e2e::RememberPort(sim.Port());
    const std::size_t before = sim.Commands().size();
    ASSERT_EQ(kelmaOpen(), 0);
    EXPECT_FALSE(kelmaIsReady());
    kelmaSetAxisProcessingMode(false);
    ASSERT_TRUE(WaitFor([] { return kelmaIsReady(); }));
    ASSERT_TRUE(WaitFor([&] { return Contains(From(sim, before), "p80808080;"); }));
  }

  static Lines From(const Simulator& sim, std::size_t index) {
    const Lines all = sim.Commands();
    return index < all.size() ? Lines(all.begin() + static_cast<long>(index), all.end()) : Lines{};
  }
  static bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(FlatSafetyTest, BadTimeOutsChangeNothing) {
  const Simulator sim("KELMA_E2E_WATCH");
  ASSERT_NO_FATAL_FAILURE(OpenReady(sim));
  ASSERT_EQ(kelmaSetHostTimeout(250), 0);
  for (const int bad : {-1, 1, 49, 60001, INT_MAX, INT_MIN}) {
    EXPECT_EQ(kelmaSetHostTimeout(bad), -1) << bad;
    EXPECT_EQ(kelmaGetHostTimeout(), 250) << bad;
  }
  EXPECT_EQ(kelmaSetHostTimeout(0), 0);
  EXPECT_EQ(kelmaGetHostTimeout(), 0);
  EXPECT_NE(std::string(kelmaGetSerialNumber()), "");
}

TEST_F(FlatSafetyTest, ParksWithinTheTimeOutSendsTheOriginAndResumesGently) {
  const Simulator sim("KELMA_E2E_WATCH");
  ASSERT_NO_FATAL_FAILURE(OpenReady(sim));
  // Arming sends nothing by itself.
  const std::size_t before = sim.Commands().size();
  ASSERT_EQ(kelmaSetHostTimeout(100), 0);
  const _kelma_data_packet packet = Packet(0.2F);
  ASSERT_EQ(kelmaWrite(&packet), 0);
  const Clock::time_point written = Clock::now();
  ASSERT_TRUE(WaitFor([] { return kelmaIsParked(); }, 5s));
  const auto elapsed = Clock::now() - written;
  EXPECT_GE(elapsed, 100ms);
  EXPECT_LE(elapsed, 120ms);
  EXPECT_FALSE(kelmaGetOriginMode());
  ASSERT_TRUE(WaitFor([&] { return From(sim, before).size() >= 4; }));
  EXPECT_EQ(From(sim, before), (Lines{"aCC80FFFF;", "p33808080;", "a661AFFFF;", "pFF000080;"}));

  // A longer time-out, so that the one Write of the resume is not parked again; the park holds.
  ASSERT_EQ(kelmaSetHostTimeout(5000), 0);
  EXPECT_TRUE(kelmaIsParked());
  const std::size_t resumed = sim.Commands().size();
  const _kelma_data_packet next = Packet(0.4F);
  ASSERT_EQ(kelmaWrite(&next), 0);
  ASSERT_TRUE(WaitFor([] { return !kelmaIsParked(); }));
  // The origin speed is in force for a second, then the packet's own is sent.
  ASSERT_TRUE(WaitFor([&] { return From(sim, resumed).size() >= 3; }, 10s));
  EXPECT_EQ(From(sim, resumed), (Lines{"p66808080;", "aCC80FFFF;", "p66808080;"}));
  const Lines lines = BacklogLines();
  EXPECT_EQ(Count(lines, kParked), 1);
  EXPECT_EQ(Count(lines, kResumed), 1);
  EXPECT_TRUE(InOrder(lines, {kParked, kResumed}));
}

// The update callback runs on the update thread with the object's lock held.
TEST_F(FlatSafetyTest, WatchdogAndReconnectionCallsFromTheCallbackDoNotDeadlock) {
  const Simulator sim("KELMA_E2E_WATCH");
  ASSERT_NO_FATAL_FAILURE(OpenReady(sim));
  static std::atomic<int> calls{0};
  calls = 0;
  ASSERT_EQ(kelmaSetCallbackUpdateFunction([] {
              kelmaSetHostTimeout(5000);
              kelmaSetHostTimeout(7);
              kelmaSetReconnect(!kelmaGetReconnect());
              if (kelmaGetHostTimeout() == 5000 && !kelmaIsParked() && kelmaIsReady()) {
                ++calls;
              }
            }),
            0);
  const std::size_t before = sim.Commands().size();
  const _kelma_data_packet first = Packet(0.2F);
  ASSERT_EQ(kelmaWrite(&first), 0);
  ASSERT_TRUE(WaitFor([&] { return Contains(From(sim, before), "p33808080;"); }));
  const _kelma_data_packet second = Packet(0.4F);
  ASSERT_EQ(kelmaWrite(&second), 0);
  ASSERT_TRUE(WaitFor([&] { return Contains(From(sim, before), "p66808080;"); }));
  EXPECT_TRUE(WaitFor([] { return calls.load() >= 2; }));
  EXPECT_EQ(kelmaSetCallbackUpdateFunction(nullptr), 0);
  EXPECT_EQ(kelmaClose(), 0);
}

TEST_F(FlatSafetyTest, AHostWritingAt60HzIsNeverParked) {
  const Simulator sim("KELMA_E2E_WATCH");
  ASSERT_NO_FATAL_FAILURE(OpenReady(sim));
  ASSERT_EQ(kelmaSetHostTimeout(100), 0);
  const std::size_t before = sim.Commands().size();
  const Clock::time_point start = Clock::now();
  Clock::time_point next = start;
  float axis1 = 0.1F;
  while (Clock::now() - start < 1500ms) {
    const _kelma_data_packet packet = Packet(axis1);
    kelmaWrite(&packet);
    axis1 = axis1 >= 0.89F ? 0.1F : axis1 + 0.01F;
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
  }
  // The event that ends the check: the park once the host falls quiet.
  ASSERT_TRUE(WaitFor([] { return kelmaIsParked(); }));
  ASSERT_TRUE(WaitFor([&] {
    const Lines commands = From(sim, before);
    return !commands.empty() && commands.back() == "pFF000080;";
  }));
  EXPECT_EQ(Count(From(sim, before), "pFF000080;"), 1);
  EXPECT_EQ(Count(BacklogLines(), kParked), 1);
}

TEST_F(FlatSafetyTest, ReconnectsAfterTheControllerIsUnpluggedAndPluggedBackIn) {
  const Simulator sim("KELMA_E2E_PLUG");
  kelmaClearBackLog();
  ASSERT_NO_FATAL_FAILURE(OpenReady(sim));
  kelmaSetReconnect(true);
  EXPECT_TRUE(kelmaGetReconnect());

  sim.Control("unplug");
  // The loss shows at the next status read: keep writing until the search begins.
  const _kelma_data_packet lost = Packet(0.2F);
  ASSERT_TRUE(WaitFor([&] {
    kelmaWrite(&lost);
    return !kelmaIsReady();
  }));
  ASSERT_TRUE(WaitFor([] { return InOrder(BacklogLines(), {kLost, kReconnecting}); }));
  EXPECT_TRUE(kelmaIsRunning() || kelmaGetState() == 4);
  const _kelma_data_packet latest = Packet(0.4F);
  ASSERT_EQ(kelmaWrite(&latest), 0);

  const std::size_t before = sim.Commands().size();
  const std::size_t plugs = sim.Plugs();
  sim.Control("plug");
  ASSERT_TRUE(WaitFor([&] { return sim.Plugs() > plugs; }));
  // The next search comes within 2 s; the start-up and its settling second follow.
  ASSERT_TRUE(WaitFor([] { return kelmaIsReady(); }, 15s));
  EXPECT_EQ(kelmaGetState(), 7);
  ASSERT_TRUE(WaitFor([&] { return From(sim, before).size() >= 8; }, 10s));
  EXPECT_EQ(From(sim, before), (Lines{"d;", "v;", "c;", "key;", "a661AFFFF;", "p66808080;",
                                      "aCC80FFFF;", "p66808080;"}));
  const Lines lines = BacklogLines();
  EXPECT_TRUE(InOrder(lines, {kLost, kReconnecting, "Successfully connected to the KELMA.",
                              "The KELMA is now ready to go."}));
  EXPECT_EQ(Count(lines, "KELMA thread has ended."), 0);
  EXPECT_EQ(kelmaClose(), 0);
}

TEST_F(FlatSafetyTest, CloseWhileReconnectingReturnsWithinOneSecond) {
  const Simulator sim("KELMA_E2E_PLUG");
  ASSERT_NO_FATAL_FAILURE(OpenReady(sim));
  kelmaSetReconnect(true);
  sim.Control("unplug");
  const _kelma_data_packet packet = Packet(0.2F);
  ASSERT_TRUE(WaitFor([&] {
    kelmaWrite(&packet);
    return Count(BacklogLines(), kReconnecting) == 1;
  }));
  EXPECT_FALSE(kelmaIsReady());
  const Clock::time_point closing = Clock::now();
  EXPECT_EQ(kelmaClose(), 0);
  EXPECT_LT(Clock::now() - closing, 1s);
  EXPECT_EQ(BacklogLines().back(), "KELMA thread has ended.");
  EXPECT_FALSE(kelmaIsReady());
  // Back for the next case.
  const std::size_t plugs = sim.Plugs();
  sim.Control("plug");
  EXPECT_TRUE(WaitFor([&] { return sim.Plugs() > plugs; }));
}

TEST_F(FlatSafetyTest, CloseDuringAStatusReadOfNullBytesReturnsWithinOneSecond) {
  // Null bytes are no arrivals: they neither stretch the read's time-out nor hide a Close.
  const Simulator sim("KELMA_E2E_NULLS");
  ASSERT_TRUE(sim.Present()) << "run through run.sh";
  e2e::RememberPort(sim.Port());
  ASSERT_EQ(kelmaOpen(), 0);
  kelmaSetAxisProcessingMode(false);
  // The first position command starts the null bytes; the status read after it is waiting.
  ASSERT_TRUE(WaitFor([&] {
    const Lines commands = sim.MotionCommands();
    return std::any_of(commands.begin(), commands.end(),
                       [](const std::string& command) { return command.starts_with("p"); });
  }));
  const Clock::time_point closing = Clock::now();
  EXPECT_EQ(kelmaClose(), 0);
  EXPECT_LT(Clock::now() - closing, 1s);
  EXPECT_EQ(BacklogLines().back(), "KELMA thread has ended.");
}

TEST_F(FlatSafetyTest, StatusCodeZeroIsNotReconnected) {
  const Simulator sim("KELMA_E2E_PLUG");
  ASSERT_TRUE(sim.Present()) << "run through run.sh";
  // In force long before the first cycle, which follows the start-up and its settling second.
  sim.Control("status 0");
  e2e::RememberPort(sim.Port());
  ASSERT_EQ(kelmaOpen(), 0);
  kelmaSetReconnect(true);
  // The thread's end is the event; no search came before it.
  ASSERT_TRUE(WaitFor([] {
    const Lines lines = BacklogLines();
    return !lines.empty() && lines.back() == "KELMA thread has ended.";
  }));
  sim.Control("status 15");
  const Lines lines = BacklogLines();
  EXPECT_TRUE(InOrder(lines, {kLost, "The KELMA actuator has shut down."}));
  EXPECT_EQ(Count(lines, kReconnecting), 0);
  EXPECT_FALSE(kelmaIsReady());
  EXPECT_EQ(kelmaClose(), 0);
}

}  // namespace

// The update thread end to end: the real serial link on a pseudo-terminal with the controller
// simulator at the other end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/status_queries.h"
#include "kelma.h"
#include "test_support/backlog.h"
#include "test_support/log_texts.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using sim::ControllerOptions;
using namespace test_support;

// A raw command that no controller knows: sent after a cycle's motion commands, it tells the
// test that the cycle is over.
constexpr const char* kSentinel = "KELMA-SENTINEL;";

// A context whose serial candidates are only the simulator's terminal, and whose LAN discovery
// has no interface to ping: nothing leaves this machine.
class UpdateThreadTest : public SimulatedContextTest<> {
 protected:
  void Start(ControllerOptions options = {}) { StartSimulated(std::move(options)); }

  void OpenAndWaitRunning() {
    ASSERT_EQ(Open(*context), 0);
    ASSERT_TRUE(WaitFor([&] { return context->links.serial.connection.Current() != nullptr; }));
    ASSERT_EQ(QueryState(*context), Running);
  }
};

TEST_F(UpdateThreadTest, StartsUpAndProcessesTheInitialPacketFirst) {
  Start();
  EXPECT_EQ(QueryState(*context), -1);
  OpenAndWaitRunning();
  EXPECT_TRUE(QueryRunning(*context));
  char serial[64];
  CopySerialNumber(*context, serial, sizeof(serial));
  EXPECT_STREQ(serial, "KELMA-SN-000001");
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  // Speed 1.0 limited to 0.99, acceleration 0.5.
  EXPECT_EQ(MotionCommands(), (std::vector<std::string>{"aFC80FFFF;", "p80808080;"}));
  EXPECT_TRUE(InOrder(BacklogLines(),
                      {"KELMA thread has been started.", "Successfully connected to the KELMA.",
                       "KELMA-FW-1.4.0", "Start operation of the KELMA.",
                       "KELMA's return to origin has begun.", "The KELMA is now ready to go."}));
  EXPECT_EQ(Close(*context), 0);
  EXPECT_FALSE(context->running.load());
  EXPECT_TRUE(
      InOrder(BacklogLines(), {"The KELMA is now ready to go.", "KELMA thread has ended."}));
}

TEST_F(UpdateThreadTest, OnlyTheLatestOfTwoQuickWritesIsProcessed) {
  Start();
  OpenAndWaitRunning();
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  _kelma_data_packet first = InitialPacket();
  first.axis1 = 0.2F;  // pitch 0 with axis processing off: host targets are sent
  _kelma_data_packet second = InitialPacket();
  second.axis1 = 0.4F;
  SetAxisProcessingMode(*context, false);
  {
    // Hold the cycle back while both packets are written.
    const std::lock_guard<std::mutex> hold(context->exchange->updateMutex);
    Write(*context, &first);
    Write(*context, &second);
  }
  ASSERT_TRUE(controller->WaitForCommand("p66808080;"));
  // A later packet's command marks the end of what the two writes caused.
  _kelma_data_packet sentinel = InitialPacket();
  sentinel.axis1 = 0.6F;
  Write(*context, &sentinel);
  ASSERT_TRUE(controller->WaitForCommand("p99808080;"));
  const std::vector<std::string> commands = MotionCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "p33808080;"), 0);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "p66808080;"), 1);
}

struct OriginCase {
  const char* name;
  const char* identification;
  std::vector<std::string> commands;
};

class OriginModeTest : public UpdateThreadTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(OriginModeTest, SendsTheFixedOriginOfTheModelOnEveryCycle) {
  ControllerOptions options;
  options.identification = GetParam().identification;
  Start(options);
  SetOriginMode(*context, true);
  OpenAndWaitRunning();
  ASSERT_TRUE(controller->WaitForCommand(GetParam().commands.back()));
  // A packet far from the origin changes nothing; the speed command is not repeated.
  // The packet's raw command follows its cycle's motion commands: it marks the cycle's end.
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 1.0F;
  packet.commandCount = 1;
  std::memcpy(packet.commandData, kSentinel, std::strlen(kSentinel) + 1);
  Write(*context, &packet);
  ASSERT_TRUE(controller->WaitForCommand(kSentinel));
  std::vector<std::string> expected = GetParam().commands;
  if (expected.size() > 1) {
    expected.push_back(expected.back());
  }
  expected.push_back(kSentinel);
  EXPECT_EQ(MotionCommands(), expected);
}

INSTANTIATE_TEST_SUITE_P(Models, OriginModeTest,
                         ::testing::Values(OriginCase{.name = "four_axis",
                                                      .identification = "KELMA-DEVICE",
                                                      .commands = {"a661AFFFF;", "pFF000080;"}},
                                           OriginCase{.name = "ha",
                                                      .identification = "KELMAHA-DEVICE",
                                                      .commands = {"a661AFFFF;"}},
                                           OriginCase{
                                               .name = "six_axis",
                                               .identification = "KELMA6-DEVICE",
                                               .commands = {"a661AFFFF;", "p000000000000;"}}),
                         [](const ::testing::TestParamInfo<OriginCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(UpdateThreadTest, RawCommandsFollowThePositionAndPrecedeTheCallback) {
  Start();
  static std::atomic<int> callbacks{0};
  callbacks = 0;
  SetCallbackUpdateFunction(*context, [] { ++callbacks; });
  OpenAndWaitRunning();
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  ASSERT_TRUE(WaitFor([] { return callbacks.load() == 1; }));

  _kelma_data_packet packet = InitialPacket();
  packet.commandCount = 2;
  packet.commandStride = 16;
  std::memcpy(packet.commandData, "KELMA-RAW-1;", 13);
  std::memcpy(packet.commandData + 16, "KELMA-RAW-2;", 13);
  packet.axis4 = 0.1F;  // ignored with axis processing on: the same position again
  Write(*context, &packet);
  ASSERT_TRUE(WaitFor([] { return callbacks.load() == 2; }));
  ASSERT_TRUE(controller->WaitForCommand("KELMA-RAW-2;"));
  const std::vector<std::string> commands = MotionCommands();
  ASSERT_GE(commands.size(), 5U);
  EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
            (std::vector<std::string>{"p80808080;", "KELMA-RAW-1;", "KELMA-RAW-2;"}));
}

// The thread asks for its tight timers itself: the slack is a per-thread setting, and the host
// thread that opens the library keeps its own.
TEST_F(UpdateThreadTest, TheUpdateThreadRunsWithATimerSlackOfOneNanosecond) {
  Start();
  static std::atomic<long> slack{-1};
  slack = -1;
  SetCallbackUpdateFunction(*context, [] { slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); });
  const long hostSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  OpenAndWaitRunning();
  ASSERT_TRUE(WaitFor([] { return slack.load() != -1; }));
  EXPECT_EQ(slack.load(), 1);
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), hostSlack);
}

TEST_F(UpdateThreadTest, StatusCodeZeroEndsTheThreadAsLostCommunication) {
  Start();
  OpenAndWaitRunning();
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  controller->SetStatus(0, "0005");
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 0.5F;
  Write(*context, &packet);
  ASSERT_TRUE(WaitFor([&] { return !context->running.load(); }));
  EXPECT_EQ(QueryState(*context), ShutDown);
  EXPECT_FALSE(QueryRunning(*context));
  EXPECT_EQ(QueryStatusEXT4(*context), 5);
  EXPECT_TRUE(InOrder(BacklogLines(), {kLinkLostText, "The KELMA actuator has shut down.",
                                       "KELMA thread has ended."}));
  EXPECT_EQ(Close(*context), 0);
}

TEST_F(UpdateThreadTest, AControllerThatHangsUpEndsInLostCommunication) {
  Start();
  OpenAndWaitRunning();
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  controller->HangUp();
  _kelma_data_packet packet = InitialPacket();
  packet.roll = 0.5F;
  Write(*context, &packet);
  ASSERT_TRUE(WaitFor([&] { return !context->running.load(); }));
  EXPECT_EQ(QueryState(*context), ShutDown);
  EXPECT_TRUE(InOrder(BacklogLines(), {kLinkLostText, "KELMA thread has ended."}));
}

TEST_F(UpdateThreadTest, NonFiniteValuesSendNoMotionAndHugeCountsStayBounded) {
  Start();
  OpenAndWaitRunning();
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = std::numeric_limits<float>::quiet_NaN();
  packet.commandCount = 1'000'000'000;
  packet.commandStride = 0;
  std::memcpy(packet.commandData, "x;", 3);
  const std::size_t before = controller->CommandCount();
  Write(*context, &packet);
  ASSERT_TRUE(controller->WaitForCommands(before + 256));
  packet = InitialPacket();
  packet.rotationMR = std::numeric_limits<float>::infinity();
  packet.roll = 0.5F;  // inf * 0.5 - ... gives a non-finite target
  // Raw commands are sent also when the motion is refused: this one marks the cycle's end.
  packet.commandCount = 1;
  std::memcpy(packet.commandData, kSentinel, std::strlen(kSentinel) + 1);
  Write(*context, &packet);
  ASSERT_TRUE(controller->WaitForCommand(kSentinel));
  const std::vector<std::string> commands = MotionCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "x;"), 256);
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c[0] == 'p'; }),
            1);
  const std::vector<std::string> lines = BacklogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Overflow occurred in the data of the KELMA."),
            2);
  EXPECT_TRUE(context->running.load());
}

struct InfiniteCase {
  const char* name;
  float _kelma_data_packet::*field;
  float value;
  bool axisProcessing = true;
};

class UpdateThreadInfinity : public UpdateThreadTest,
                             public ::testing::WithParamInterface<InfiniteCase> {};

// An infinity is not clamped into an end stop: the cycle sends no motion command for it. The
// next, good packet's position command is the first one after the initial packet's.
TEST_P(UpdateThreadInfinity, MovesNothing) {
  const InfiniteCase& c = GetParam();
  Start();
  SetAxisProcessingMode(*context, c.axisProcessing);
  OpenAndWaitRunning();
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  _kelma_data_packet bad = InitialPacket();
  bad.*c.field = c.value;
  Write(*context, &bad);
  ASSERT_TRUE(WaitFor([] {
    const std::vector<std::string> lines = BacklogLines();
    return std::count(lines.begin(), lines.end(), "Overflow occurred in the data of the KELMA.") ==
           1;
  }));
  _kelma_data_packet sentinel = InitialPacket();
  // Yaw moves the fourth actuator only, axis1 stands for itself without axis processing.
  const char* sentinelCommand = c.axisProcessing ? "p80808098;" : "p33808080;";
  sentinel.yaw = 0.2F;
  sentinel.axis1 = 0.2F;
  Write(*context, &sentinel);
  ASSERT_TRUE(controller->WaitForCommand(sentinelCommand));
  EXPECT_EQ(MotionCommands(),
            (std::vector<std::string>{"aFC80FFFF;", "p80808080;", sentinelCommand}));
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
using P = _kelma_data_packet;

INSTANTIATE_TEST_SUITE_P(
    Groups, UpdateThreadInfinity,
    ::testing::Values(
        InfiniteCase{.name = "pitch_inf", .field = &P::pitch, .value = kInfinity},
        InfiniteCase{.name = "heave_minus_inf", .field = &P::heave, .value = -kInfinity},
        InfiniteCase{
            .name = "axis1_inf", .field = &P::axis1, .value = kInfinity, .axisProcessing = false},
        InfiniteCase{.name = "axis3_minus_inf",
                     .field = &P::axis3,
                     .value = -kInfinity,
                     .axisProcessing = false},
        InfiniteCase{.name = "speed_inf", .field = &P::speedAxis123, .value = kInfinity},
        InfiniteCase{.name = "accel_minus_inf", .field = &P::accelAxis123, .value = -kInfinity}),
    [](const ::testing::TestParamInfo<InfiniteCase>& c) { return std::string(c.param.name); });

TEST_F(UpdateThreadTest, CloseDuringTheStartUpWaitsForItAndRunsNoCycle) {
  ControllerOptions options;
  options.startLineDelay = 300ms;
  Start(options);
  ASSERT_EQ(Open(*context), 0);
  EXPECT_EQ(QueryState(*context), Running);  // while the start-up runs
  EXPECT_TRUE(QueryRunning(*context));
  EXPECT_EQ(Close(*context), 0);
  EXPECT_FALSE(context->running.load());
  EXPECT_EQ(context->links.serial.connection.Current()->state.load(), Running);
  EXPECT_TRUE(MotionCommands().empty());
}

TEST_F(UpdateThreadTest, OpenTwiceIsRefusedAndReopenAfterCloseWorks) {
  Start();
  OpenAndWaitRunning();
  EXPECT_EQ(Open(*context), -1);
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  EXPECT_EQ(Close(*context), 0);
  const DeviceConnection* first = context->links.serial.connection.Current();
  controller->ClearCommands();
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  EXPECT_NE(context->links.serial.connection.Current(), first);
  EXPECT_EQ(QueryState(*context), Running);
}

TEST_F(UpdateThreadTest, ACallbackThatClosesItsOwnObjectStopsTheThread) {
  Start();
  static ClientContext* self = nullptr;
  static std::atomic<bool> threw{false};
  self = context.get();
  threw = false;
  SetCallbackUpdateFunction(*context, [] {
    try {
      Close(*self);
    } catch (const std::system_error& e) {
      threw = e.code() == std::errc::resource_deadlock_would_occur;
    }
    SetCallbackUpdateFunction(*self, nullptr);
  });
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return !context->running.load(); }));
  EXPECT_TRUE(threw.load());
  EXPECT_EQ(context->updateCallback, nullptr);
  EXPECT_EQ(Close(*context), 0);
}

TEST_F(UpdateThreadTest, DestroyingTheObjectFromItsOwnCallbackHandsTheContextToTheThread) {
  Start();
  // The fixture must not touch the context once the callback has destroyed it.
  static ClientContext* self = nullptr;
  self = context.release();
  SetCallbackUpdateFunction(*self, [] { Destroy(self); });
  ASSERT_EQ(Open(*self), 0);
  ASSERT_TRUE(WaitFor([] {
    const std::vector<std::string> lines = BacklogLines();
    return std::find(lines.begin(), lines.end(), "KELMA thread has ended.") != lines.end();
  }));
  // One cycle ran; the thread ended and freed the context (ASan would see a leak or a misuse).
  const std::vector<std::string> commands = MotionCommands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "p80808080;"), 1);
}

}  // namespace
}  // namespace KELMASDK

// The host watchdog, the gentle resume, reconnection and readiness end to end: the real serial
// link on pseudo-terminals with the controller simulator at the other end. The serial candidates
// are only the simulator's current terminal, and the LAN discovery has no interface to ping.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "kelma.h"
#include "protocol/wire_format.h"
#include "recording/recording_format.h"
#include "test_support/backlog.h"
#include "test_support/log_texts.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using sim::ControllerOptions;
using namespace test_support;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr const char* kParked = kParkedText;
constexpr const char* kResumed = kResumedText;
constexpr const char* kLost = kLinkLostText;
constexpr const char* kReconnecting = kReconnectingText;
constexpr const char* kOriginSpeed = "a661AFFFF;";

// The park must come within 20 ms of the time-out; the sanitizers slow every step down.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kParkSlack = 80ms;
#else
constexpr auto kParkSlack = 20ms;
#endif

// Axis processing off: axis1 goes to the wire as the host wrote it, speed 0.8, acceleration 0.5.
_kelma_data_packet Packet(float axis1) {
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = axis1;
  packet.speedAxis123 = 0.8F;
  packet.accelAxis123 = 0.5F;
  return packet;
}
std::string PositionOf(float axis1) { return PositionCommand4(axis1, 0.5F, 0.5F, 0.5F); }
const std::string kPacketSpeed = SpeedAccelCommand(0.8F, 0.5F);

long Count(const Lines& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) {
      ++count;
    }
    closedir(dir);
  }
  return count;
}

std::size_t Threads() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (readdir(dir) != nullptr) {
      ++count;
    }
    closedir(dir);
  }
  return count;
}

class SafetyTest : public SimulatedContextTest<> {
 protected:
  // The port list is the simulator's terminal of the moment: after a replug, its new one.
  // The simulator keeps the remembered-port file holding its terminal of the moment, so that
  // the discovery's first try is never a stale name.
  void Start(ControllerOptions options = {}, int64_t reconnectIntervalNs = 50'000'000) {
    options.portFile =
        (std::filesystem::path(folder.folder()) / "kelma_default_comport.txt").string();
    StartSimulated(std::move(options), [reconnectIntervalNs](Environment& env) {
      env.reconnectIntervalNs = reconnectIntervalNs;
    });
  }

  // Opens, waits for the loop and its first cycle (the initial packet), and switches axis
  // processing off so that the packets' targets reach the wire as written.
  void OpenAndWaitReady() {
    SetAxisProcessingMode(*context, false);
    ASSERT_EQ(Open(*context), 0);
    ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
    ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  }

  // Writes the packet and waits for its position command; returns when the Write returned.
  Clock::time_point WriteAndWait(float axis1) {
    const std::size_t before = controller->CommandCount();
    const _kelma_data_packet packet = Packet(axis1);
    Write(*context, &packet);
    const Clock::time_point written = Clock::now();
    EXPECT_TRUE(WaitFor([&] { return Contains(CommandsFrom(before), PositionOf(axis1)); }));
    return written;
  }

  Lines CommandsFrom(std::size_t index) const {
    const Lines all = controller->Commands();
    return index < all.size() ? Lines(all.begin() + static_cast<long>(index), all.end()) : Lines{};
  }
  static bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Waits until `command` has arrived at index `from` or later.
  bool WaitForCommandFrom(std::size_t from, const std::string& command,
                          std::chrono::milliseconds limit = 20s) const {
    return WaitFor([&] { return Contains(CommandsFrom(from), command); }, limit);
  }
  bool WaitForLog(const std::string& line, long count = 1) const {
    return WaitFor([&] { return Count(BacklogLines(), line) >= count; });
  }
  // The park is logged before its cycle sends: waits for both (a four-axis controller).
  bool WaitForPark(long count = 1) const {
    return WaitForLog(kParked, count) && WaitFor([&] {
             const Lines all = controller->Commands();
             return !all.empty() && all.back() == "pFF000080;";
           });
  }
};

struct ParkCase {
  const char* name;
  const char* identification;
  Lines commands;  // the initial packet's cycle, then what the park sends
};

class ParkTest : public SafetyTest, public ::testing::WithParamInterface<ParkCase> {};

TEST_P(ParkTest, AQuietHostGetsWhatOriginModeSendsForTheModel) {
  ControllerOptions options;
  options.identification = GetParam().identification;
  Start(options);
  ASSERT_EQ(SetHostTimeout(*context, 100), 0);
  SetAxisProcessingMode(*context, false);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  ASSERT_TRUE(WaitForLog(kParked));
  // The initial packet's cycle, then the park; the host's origin flag is untouched.
  const auto afterStart = [&] {
    const Lines all = controller->Commands();
    const auto key = std::find(all.begin(), all.end(), "key;");
    return key == all.end() ? Lines{} : Lines(key + 1, all.end());
  };
  EXPECT_TRUE(WaitFor([&] { return afterStart().size() >= GetParam().commands.size(); }));
  EXPECT_EQ(afterStart(), GetParam().commands);
  EXPECT_TRUE(IsParked(*context));
  EXPECT_FALSE(context->originMode.load());
}

INSTANTIATE_TEST_SUITE_P(Models, ParkTest,
                         ::testing::Values(ParkCase{.name = "FourAxis",
                                                    .identification = "KELMA-DEVICE",
                                                    .commands = {"aFC80FFFF;", "p80808080;",
                                                                 kOriginSpeed, "pFF000080;"}},
                                           ParkCase{.name = "SixAxis",
                                                    .identification = "KELMA6-DEVICE",
                                                    .commands = {"aFC80FFFF;", "p808080808080;",
                                                                 kOriginSpeed, "p000000000000;"}},
                                           ParkCase{.name = "HA",
                                                    .identification = "KELMAHA-DEVICE",
                                                    .commands = {"aFC80FFFF;", kOriginSpeed}}),
                         [](const ::testing::TestParamInfo<ParkCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(SafetyTest, ParksWithinTheTimeOutOfTheLastWriteWithoutAnyPacket) {
  Start();
  OpenAndWaitReady();
  // Arming wakes the loop for its new deadline and sends nothing.
  const std::size_t before = controller->CommandCount();
  ASSERT_EQ(SetHostTimeout(*context, 100), 0);
  const Clock::time_point written = WriteAndWait(0.2F);
  ASSERT_TRUE(WaitForCommandFrom(before, "pFF000080;"));
  const auto elapsed = Clock::now() - written;
  EXPECT_GE(elapsed, 100ms);
  EXPECT_LE(elapsed, 100ms + kParkSlack);
  EXPECT_EQ(CommandsFrom(before), (Lines{kPacketSpeed, "p33808080;", kOriginSpeed, "pFF000080;"}));
  EXPECT_TRUE(IsParked(*context));
}

TEST_F(SafetyTest, OneLogLinePerParkAndOriginModeDuringAParkKeepsTheHostsFlag) {
  Start();
  OpenAndWaitReady();
  ASSERT_EQ(SetHostTimeout(*context, 50), 0);
  ASSERT_TRUE(WaitForPark());
  const std::size_t parkedAt = controller->CommandCount();
  // The host's origin mode runs a cycle; the seat stays parked and the flag is the host's.
  SetOriginMode(*context, true);
  ASSERT_TRUE(WaitForCommandFrom(parkedAt, "pFF000080;"));
  EXPECT_TRUE(context->originMode.load());
  SetOriginMode(*context, false);
  ASSERT_TRUE(WaitFor([&] { return CommandsFrom(parkedAt).size() >= 2; }));
  EXPECT_EQ(CommandsFrom(parkedAt), (Lines{"pFF000080;", "pFF000080;"}));
  EXPECT_TRUE(IsParked(*context));
  // The sentinel: a Write ends the park, and the next quiet spell parks again.
  const std::size_t resumedAt = controller->CommandCount();
  WriteAndWait(0.4F);
  EXPECT_FALSE(IsParked(*context));
  ASSERT_TRUE(WaitForPark(2));
  const Lines lines = BacklogLines();
  EXPECT_EQ(Count(lines, kParked), 2);
  EXPECT_EQ(Count(lines, kResumed), 1);
  EXPECT_TRUE(InOrder(lines, {kParked, kResumed, kParked}));
  EXPECT_TRUE(Contains(CommandsFrom(resumedAt), "p66808080;"));
}

TEST_F(SafetyTest, ResumeTravelsAtOriginSpeedForOneSecondThenAtThePacketsOwn) {
  Start();
  OpenAndWaitReady();
  ASSERT_EQ(SetHostTimeout(*context, 50), 0);
  ASSERT_TRUE(WaitForPark());
  // Re-arming during the park keeps it; the longer time-out keeps this one Write from parking
  // again before the gentle second is over.
  ASSERT_EQ(SetHostTimeout(*context, 5000), 0);
  EXPECT_TRUE(IsParked(*context));
  const std::size_t before = controller->CommandCount();
  const Clock::time_point written = WriteAndWait(0.2F);
  EXPECT_TRUE(WaitForLog(kResumed));
  // The packet's own speed comes only when the second is over, without another Write.
  ASSERT_TRUE(WaitForCommandFrom(before, kPacketSpeed, 5s));
  EXPECT_GE(Clock::now() - written, 1s);
  ASSERT_TRUE(WaitFor([&] { return CommandsFrom(before).size() >= 3; }));
  // The origin speed was the last one sent already (by the park), so the first cycle sends the
  // position only; the second sends the packet's speed and the position again.
  EXPECT_EQ(CommandsFrom(before), (Lines{"p33808080;", kPacketSpeed, "p33808080;"}));
}

TEST_F(SafetyTest, AMotionRecordingMarksTheParksCycles) {
  Start();
  const std::filesystem::path file = std::filesystem::path(folder.folder()) / "park.krec";
  ASSERT_EQ(context->recorder.Start(file.string()), 0);
  OpenAndWaitReady();
  ASSERT_EQ(SetHostTimeout(*context, 50), 0);
  ASSERT_TRUE(WaitForPark());
  ASSERT_EQ(SetHostTimeout(*context, 5000), 0);
  WriteAndWait(0.2F);
  const auto readBack = [&] {
    std::ifstream in(file, std::ios::binary);
    return recording::ReadRecording(std::string((std::istreambuf_iterator<char>(in)), {}));
  };
  // A cycle's record is written after the cycle, once the update thread has let go of its lock.
  ASSERT_TRUE(WaitFor([&] { return readBack().records.size() >= 3; }));
  ASSERT_EQ(context->recorder.Stop(), 0);
  const recording::ReadResult read = readBack();
  ASSERT_EQ(read.status, recording::ReadStatus::Complete) << read.message;
  std::vector<bool> parked;
  for (const recording::Record& record : read.records) {
    parked.push_back((record.flags & recording::kFlagParked) != 0);
  }
  // The initial packet's cycle, the park's, and the resuming Write's.
  EXPECT_EQ(parked, (std::vector<bool>{false, true, false}));
}

TEST_F(SafetyTest, AHostWritingAt60HzIsNeverParked) {
  Start();
  OpenAndWaitReady();
  ASSERT_EQ(SetHostTimeout(*context, 100), 0);
  const Clock::time_point start = Clock::now();
  Clock::time_point next = start;
  float axis1 = 0.1F;
  while (Clock::now() - start < 1500ms) {
    const _kelma_data_packet packet = Packet(axis1);
    Write(*context, &packet);
    axis1 = axis1 >= 0.89F ? 0.1F : axis1 + 0.01F;
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
  }
  EXPECT_FALSE(IsParked(*context));
  // The event that ends the check: the park once the host falls quiet.
  ASSERT_TRUE(WaitForPark());
  const Lines commands = controller->Commands();
  EXPECT_EQ(Count(commands, "pFF000080;"), 1);
  EXPECT_EQ(commands.back(), "pFF000080;");
  EXPECT_EQ(Count(BacklogLines(), kParked), 1);
}

TEST_F(SafetyTest, DisarmingDuringAParkHoldsItUntilTheNextWrite) {
  Start();
  OpenAndWaitReady();
  ASSERT_EQ(SetHostTimeout(*context, 50), 0);
  ASSERT_TRUE(WaitForPark());
  ASSERT_EQ(SetHostTimeout(*context, 0), 0);
  EXPECT_EQ(GetHostTimeout(*context), 0);
  EXPECT_TRUE(IsParked(*context));
  WriteAndWait(0.2F);
  EXPECT_TRUE(WaitForLog(kResumed));
  EXPECT_FALSE(IsParked(*context));
}

TEST_F(SafetyTest, CloseDuringAParkEndsItSilently) {
  Start();
  OpenAndWaitReady();
  ASSERT_EQ(SetHostTimeout(*context, 50), 0);
  ASSERT_TRUE(WaitForPark());
  EXPECT_EQ(Close(*context), 0);
  EXPECT_FALSE(IsParked(*context));
  EXPECT_FALSE(IsReady(*context));
  const Lines lines = BacklogLines();
  EXPECT_EQ(Count(lines, kResumed), 0);
  EXPECT_TRUE(InOrder(lines, {kParked, "KELMA thread has ended."}));
}

TEST_F(SafetyTest, ReconnectsAfterTheControllerHangsUpAndComesBack) {
  Start();
  SetReconnect(*context, true);
  EXPECT_FALSE(IsReady(*context));
  OpenAndWaitReady();
  EXPECT_TRUE(IsReady(*context));
  WriteAndWait(0.2F);

  controller->HangUp();
  const _kelma_data_packet lost = Packet(0.3F);
  Write(*context, &lost);
  ASSERT_TRUE(WaitForLog(kReconnecting));
  EXPECT_FALSE(IsReady(*context));
  EXPECT_TRUE(context->running.load());
  EXPECT_TRUE(InOrder(BacklogLines(), {kLost, kReconnecting}));
  // The latest packet while the controller is away is the one that is sent when it is back.
  const _kelma_data_packet latest = Packet(0.4F);
  Write(*context, &latest);

  const std::size_t before = controller->CommandCount();
  controller->Replug();
  ASSERT_TRUE(WaitForCommandFrom(before, "key;"));
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  EXPECT_EQ(QueryState(*context), Running);
  ASSERT_TRUE(WaitForCommandFrom(before, kPacketSpeed, 5s));
  ASSERT_TRUE(WaitFor([&] { return CommandsFrom(before).size() >= 8; }));
  EXPECT_EQ(CommandsFrom(before), (Lines{"d;", "v;", "c;", "key;", kOriginSpeed, "p66808080;",
                                         kPacketSpeed, "p66808080;"}));
  EXPECT_TRUE(
      InOrder(BacklogLines(), {kLost, kReconnecting, "Successfully connected to the KELMA.",
                               "Start operation of the KELMA.", "The KELMA is now ready to go."}));
  EXPECT_EQ(Count(BacklogLines(), "KELMA thread has ended."), 0);
  EXPECT_EQ(Close(*context), 0);
  EXPECT_FALSE(IsReady(*context));
}

TEST_F(SafetyTest, StatusCodeZeroIsNotReconnected) {
  Start();
  SetReconnect(*context, true);
  OpenAndWaitReady();
  controller->SetStatus(0, "0000");
  const _kelma_data_packet packet = Packet(0.2F);
  Write(*context, &packet);
  // The thread's end is the event; no search came before it.
  ASSERT_TRUE(WaitFor([&] { return !context->running.load(); }));
  const Lines lines = BacklogLines();
  EXPECT_TRUE(
      InOrder(lines, {kLost, "The KELMA actuator has shut down.", "KELMA thread has ended."}));
  EXPECT_EQ(Count(lines, kReconnecting), 0);
  EXPECT_FALSE(IsReady(*context));
}

TEST_F(SafetyTest, CloseWhileReconnectingReturnsWithinOneSecond) {
  Start({}, 2'000'000'000);
  SetReconnect(*context, true);
  OpenAndWaitReady();
  controller->HangUp();
  const _kelma_data_packet packet = Packet(0.2F);
  Write(*context, &packet);
  ASSERT_TRUE(WaitForLog(kReconnecting));
  const Clock::time_point closing = Clock::now();
  EXPECT_EQ(Close(*context), 0);
  EXPECT_LT(Clock::now() - closing, 1s);
  EXPECT_FALSE(context->running.load());
  EXPECT_FALSE(IsReady(*context));
  EXPECT_TRUE(InOrder(BacklogLines(), {kReconnecting, "KELMA thread has ended."}));
}

// Calls made from the update callback, which runs with the update mutex held.
TEST_F(SafetyTest, WatchdogAndReconnectionCallsFromTheCallbackDoNotDeadlock) {
  Start();
  static ClientContext* self = nullptr;
  static std::atomic<int> calls{0};
  self = context.get();
  calls = 0;
  SetCallbackUpdateFunction(*context, [] {
    SetHostTimeout(*self, 5000);
    SetHostTimeout(*self, 7);
    SetReconnect(*self, !GetReconnect(*self));
    if (GetHostTimeout(*self) == 5000 && !IsParked(*self) && IsReady(*self)) {
      ++calls;
    }
  });
  OpenAndWaitReady();
  WriteAndWait(0.2F);
  WriteAndWait(0.4F);
  EXPECT_GE(calls.load(), 2);
  EXPECT_EQ(GetHostTimeout(*context), 5000);
}

// A controller that comes back, answers the discovery and hangs up in its start-up, again and
// again: every attempt waits its interval, and none leaves a port or a thread behind.
TEST_F(SafetyTest, AControllerHangingUpInItsStartUpIsRetriedWithoutLeaks) {
  constexpr int64_t kInterval = 20'000'000;
  const std::size_t baseFds = OpenDescriptors();
  Start({}, kInterval);
  SetReconnect(*context, true);
  OpenAndWaitReady();
  const std::size_t threads = Threads();
  // Beside the simulator's own descriptors, the library holds its port and the object's stop
  // signal (one for the object's life, which Close raises to wake a read) only.
  constexpr std::size_t kStopSignal = 1;
  const auto libraryFds = [&] { return OpenDescriptors() - baseFds - controller->Descriptors(); };
  EXPECT_EQ(libraryFds(), 1U + kStopSignal);

  ControllerOptions flaky = controller->Options();
  flaky.hangUpAfter = 3;  // "d;", "v;", then "c;" pulls the cable; the next command at once
  flaky.replugAfter = 0ms;
  controller->SetOptions(flaky);
  const Clock::time_point start = Clock::now();
  const std::size_t plugs = controller->Plugs();
  const _kelma_data_packet packet = Packet(0.2F);
  Write(*context, &packet);
  ASSERT_TRUE(WaitForLog(kReconnecting));
  ASSERT_TRUE(controller->WaitForPlugs(plugs + 100, 60s));
  // 100 attempts, each after its interval.
  EXPECT_GE(Clock::now() - start, std::chrono::nanoseconds(99 * kInterval));
  EXPECT_EQ(Threads(), threads);

  // Unplugged for good: the attempts find nothing to open, and the library holds nothing
  // between them.
  ControllerOptions steady = controller->Options();
  steady.hangUpAfter = 0;
  steady.replugAfter = -1ms;
  controller->SetOptions(steady);
  controller->HangUp();
  EXPECT_TRUE(WaitFor([&] { return libraryFds() == kStopSignal; }))
      << OpenDescriptors() << " open, " << baseFds << " before the test, "
      << controller->Descriptors() << " of the simulator";
  controller->Replug();
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  EXPECT_EQ(libraryFds(), 1U + kStopSignal);
  EXPECT_EQ(Threads(), threads);
  // Failed attempts publish nothing: the first connection and the one now running.
  EXPECT_EQ(context->links.serial.connectionsPublished, 2U);
}

TEST_F(SafetyTest, ReadinessThroughStartUpLoopAndEnd) {
  ControllerOptions slowStart;
  slowStart.startLineDelay = 300ms;
  Start(slowStart);
  EXPECT_FALSE(IsReady(*context));
  ASSERT_EQ(Open(*context), 0);
  // The start-up runs: running, state 7 by the rule for no connection yet, and not ready.
  EXPECT_TRUE(context->running.load());
  EXPECT_FALSE(IsReady(*context));
  ASSERT_TRUE(WaitFor([&] { return context->links.serial.connection.Current() != nullptr; }));
  // Published, but the settling second still runs before the loop.
  EXPECT_FALSE(IsReady(*context));
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  EXPECT_EQ(Close(*context), 0);
  EXPECT_FALSE(IsReady(*context));
}

TEST_F(SafetyTest, TheDefaultReconnectionIntervalIsTwoSeconds) {
  EXPECT_EQ(SystemEnvironment().reconnectIntervalNs, 2'000'000'000);
}

}  // namespace
}  // namespace KELMASDK

// Motion commands and status replies on a scripted link, after a start-up that reached Running.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/device_connection.h"
#include "protocol_test_support.h"
#include "scripted_bridge.h"

namespace KELMASDK {
namespace {

using testing::BacklogLines;
using testing::ScriptedBridge;
using Lines = std::vector<std::string>;

// A value that no status line of the cases below leaves by accident.
constexpr int16_t kExtBefore = 99;

// Each test starts on a connection that has finished its start-up, with the sent commands and the
// backlog emptied, so the assertions see what the test itself causes.
class RunningConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    // These four replies have to be scripted before the connection is built, because its
    // constructor runs the start-up exchange. It consumes all four, so RepliesLeft later counts
    // just what a test queued.
    bridge = std::make_shared<ScriptedBridge>(
        "KELMA-DEVICE", std::deque<std::string>{"FW", "KELMA-RTO-START", "KELMA-READY", "SN"});
    // The connection gets a weak reference, so the fixture stays the owner and a test can make the
    // link vanish by resetting bridge.
    connection = std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(bridge));
    // A fatal failure here keeps the test body from running on a connection that did not start.
    ASSERT_EQ(connection->state.load(), Running);
    bridge->sent.clear();
    Debug::ClearBackLog();
  }
  // The backlog is static state that outlives the connection, so leftovers would show up in the
  // next test's message checks.
  void TearDown() override { Debug::ClearBackLog(); }

  void Queue(const Lines& replies) {
    for (const std::string& reply : replies) {
      bridge->Queue(reply);
    }
  }

  // Declared before connection so that it is destroyed after it, and the link still exists while
  // the connection is torn down.
  std::shared_ptr<ScriptedBridge> bridge;
  std::unique_ptr<DeviceConnection> connection;
};

// One scripted read and what it must leave behind. The rows use designated initialisers, so they
// must keep this member order. Leaving out backlog or left means that nothing is logged and no
// reply stays unread.
struct StatusCase {
  const char* name;
  Lines replies;
  bool result;
  int32_t state;
  int16_t ext4;
  Lines backlog = {};
  std::size_t left = 0;  // replies not read
};

// GoogleTest finds this when it prints a parameter, so a failing row shows its name instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const StatusCase& c) { return out << c.name; }

// The code is at most two characters after "KELMA-STATUS-": "150" reads as 15 and "6300" as 63.
// Codes 15 and 63 give Running, 0 gives ShutDown and a false result, and other numbers give
// Stopped with a true result. An empty or non-numeric code counts as 0, while "3F" counts as 3.
// The EXT4 value takes at most four characters, sign included, so "999999" gives 9999 and "-001"
// gives -1. Without an EXT4 part the old value stays.
const std::vector<StatusCase>& StatusCases() {
  // Status lines are not logged, but other lines are. Button, lock-ok, locked and unlock-ok lines
  // let the read go on; KELMA-UNLOCKED and ECAN-ERROR end it as Running. A time-out or an
  // unrecognised line ends it as ShutDown, and one extra character, such as a trailing "\r", is
  // enough to make a line unrecognised. The function-local static is built on first use, so the
  // suite registration can call this during static initialisation.
  static const std::vector<StatusCase> cases = {
      {.name = "RunningWithExt",
       .replies = {"KELMA-STATUS-15-EXT4-0012"},
       .result = true,
       .state = Running,
       .ext4 = 12},
      {.name = "Running63KeepsExt",
       .replies = {"KELMA-STATUS-63"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore},
      {.name = "ShutDownWithExt",
       .replies = {"KELMA-STATUS-00-EXT4-0005"},
       .result = false,
       .state = ShutDown,
       .ext4 = 5},
      {.name = "OtherCodeStops",
       .replies = {"KELMA-STATUS-07"},
       .result = true,
       .state = Stopped,
       .ext4 = kExtBefore},
      {.name = "EmptyCodeIsShutDown",
       .replies = {"KELMA-STATUS-"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore},
      {.name = "LeadingBlankInCode",
       .replies = {"KELMA-STATUS- 7"},
       .result = true,
       .state = Stopped,
       .ext4 = kExtBefore},
      {.name = "CodeDigitThenLetter",
       .replies = {"KELMA-STATUS-3F"},
       .result = true,
       .state = Stopped,
       .ext4 = kExtBefore},
      {.name = "NegativeCodeStops",
       .replies = {"KELMA-STATUS--1"},
       .result = true,
       .state = Stopped,
       .ext4 = kExtBefore},
      {.name = "SignedExt",
       .replies = {"KELMA-STATUS-15-EXT4--001"},
       .result = true,
       .state = Running,
       .ext4 = -1},
      {.name = "OverlongFields",
       .replies = {"KELMA-STATUS-150-EXT4-999999"},
       .result = true,
       .state = Running,
       .ext4 = 9999},
      {.name = "CodeOutOfTwoDigits",
       .replies = {"KELMA-STATUS-6300"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore},
      {.name = "ExtWithoutDigits",
       .replies = {"KELMA-STATUS-15-EXT4-"},
       .result = true,
       .state = Running,
       .ext4 = 0},
      {.name = "BytesAbove127",
       .replies = {"KELMA-STATUS-\xff\xfe-EXT4-\xb2"},
       .result = false,
       .state = ShutDown,
       .ext4 = 0},
      {.name = "StatusLineEndsTheRead",
       .replies = {"KELMA-STATUS-15", "KELMA-STATUS-00"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore,
       .left = 1},
      {.name = "TimeOut",
       .replies = {"TimeOut"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {"TimeOut"}},
      {.name = "NothingMoreArrives",
       .replies = {},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {"TimeOut"}},
      {.name = "ButtonThenStatus",
       .replies = {"KELMA-BUTTON", "KELMA-STATUS-15"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-BUTTON"}},
      {.name = "ButtonsThenShutDown",
       .replies = {"KELMA-BUTTON", "KELMA-BUTTON", "KELMA-STATUS-00"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-BUTTON", "KELMA-BUTTON"}},
      {.name = "LockOkThenTimeOut",
       .replies = {"KELMA-LOCK-OK", "TimeOut"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-LOCK-OK", "TimeOut"}},
      {.name = "LockedThenRunningStatus",
       .replies = {"KELMA-LOCKED", "KELMA-STATUS-15"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-LOCKED"}},
      {.name = "UnlockOkThenStoppedStatus",
       .replies = {"KELMA-UNLOCK-OK", "KELMA-STATUS-08-EXT4-0003"},
       .result = true,
       .state = Stopped,
       .ext4 = 3,
       .backlog = {"KELMA-UNLOCK-OK"}},
      {.name = "Unlocked",
       .replies = {"KELMA-UNLOCKED", "KELMA-STATUS-00"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-UNLOCKED"},
       .left = 1},
      {.name = "LockThenUnlocked",
       .replies = {"KELMA-LOCK-OK", "KELMA-UNLOCKED"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-LOCK-OK", "KELMA-UNLOCKED"}},
      {.name = "EcanError",
       .replies = {"ECAN-ERROR", "KELMA-STATUS-00"},
       .result = true,
       .state = Running,
       .ext4 = kExtBefore,
       .backlog = {"ECAN-ERROR"},
       .left = 1},
      {.name = "UnknownLine",
       .replies = {"KELMA-READY", "KELMA-STATUS-15"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-READY"},
       .left = 1},
      {.name = "EmptyLine",
       .replies = {""},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {""}},
      {.name = "NearMissStatus",
       .replies = {" KELMA-STATUS-15"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {" KELMA-STATUS-15"}},
      {.name = "NearMissButton",
       .replies = {"KELMA-BUTTON\r"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {"KELMA-BUTTON\r"}},
      {.name = "UnknownWithHighBytes",
       .replies = {"\x80\xff\xc3\xa9"},
       .result = false,
       .state = ShutDown,
       .ext4 = kExtBefore,
       .backlog = {"\x80\xff\xc3\xa9"}},
  };
  return cases;
}

class StatusReaderTest : public RunningConnection,
                         public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusReaderTest, RepliesGiveResultStateAndMessages) {
  const StatusCase& c = GetParam();
  // Preset so that a row expecting 99 proves the read left the field alone.
  connection->statusEXT4 = kExtBefore;
  Queue(c.replies);

  EXPECT_EQ(connection->ReadStatus(), c.result);
  EXPECT_EQ(connection->state.load(), c.state);
  EXPECT_EQ(connection->statusEXT4.load(), c.ext4);
  EXPECT_EQ(BacklogLines(), c.backlog);
  // Tells a read that stopped at the deciding line from one that drained the script.
  EXPECT_EQ(bridge->RepliesLeft(), c.left);
  EXPECT_TRUE(bridge->sent.empty());
}

// The row name becomes part of the test name, so it must be unique and hold just ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Replies, StatusReaderTest, ::testing::ValuesIn(StatusCases()),
                         [](const ::testing::TestParamInfo<StatusCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(RunningConnection, EveryLockReplyPassesThroughStopped) {
  Queue({"KELMA-LOCK-OK", "KELMA-BUTTON", "KELMA-UNLOCK-OK", "KELMA-STATUS-15"});
  std::vector<int32_t> statesAtRead;
  // The hook samples the state before the arriving reply is handled, so each entry shows the
  // effect of the line before it.
  bridge->onReceive = [this, &statesAtRead] { statesAtRead.push_back(connection->state); };
  EXPECT_TRUE(connection->ReadStatus());
  // The first entry is the start-up state. KELMA-LOCK-OK then gives Stopped, which still holds
  // after the button and the unlock reply; the status line sets Running after the last sample.
  EXPECT_EQ(statesAtRead, (std::vector<int32_t>{Running, Stopped, Stopped, Stopped}));
  EXPECT_EQ(connection->state.load(), Running);
}

// A controller that keeps reporting buttons: every report is read and logged, the backlog
// stops growing at its limit, and the next status line still ends the read.
TEST_F(RunningConnection, EndlessButtonReportsKeepTheBacklogBounded) {
  for (int i = 0; i < 5000; ++i) {
    bridge->Queue("KELMA-BUTTON");
  }
  bridge->Queue("KELMA-STATUS-15-EXT4-0001");
  EXPECT_TRUE(connection->ReadStatus());
  EXPECT_EQ(connection->state.load(), Running);
  EXPECT_EQ(connection->statusEXT4.load(), 1);
  const Lines backlog = BacklogLines();
  // Of 5000 reports 100 lines remain. The status line is not logged, so the last entry is still a
  // button.
  EXPECT_EQ(backlog.size(), 100U);
  EXPECT_EQ(backlog.back(), "KELMA-BUTTON");
}

// With a reply deadline, button reports that never end end the read at the deadline as a time-out
// does: the link counts as lost.
TEST_F(RunningConnection, AReplyDeadlineEndsEndlessButtonReportsAsALostLink) {
  // Each receive adds another report, so the script does not run dry and end the read with an
  // ordinary time-out.
  bridge->onReceive = [&] { bridge->Queue("KELMA-BUTTON"); };
  // The deadline is an absolute time on the monotonic clock, here 30 ms ahead, so it is set right
  // before the call.
  connection->replyDeadlineNs = platform::MonotonicNowNs() + 30'000'000;
  EXPECT_FALSE(connection->SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_GE(platform::MonotonicNowNs(), connection->replyDeadlineNs);
  EXPECT_EQ(connection->state.load(), ShutDown);
  EXPECT_TRUE(connection->linkLost);
}

// Each axis becomes two hex digits: 0 gives 00, 0.5 gives 80 and 1.0 gives FF. Four axes therefore
// make "p80808080;" and six zeros make twelve digits. Each command consumes one status reply.
TEST_F(RunningConnection, PositionCommandsAreWrittenThenStatusRead) {
  Queue({"KELMA-STATUS-15", "KELMA-STATUS-07"});
  EXPECT_TRUE(connection->SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection->state.load(), Running);
  EXPECT_TRUE(connection->SendPosition6(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F));
  EXPECT_EQ(connection->state.load(), Stopped);
  EXPECT_EQ(bridge->sent, (Lines{"p80808080;", "p000000000000;"}));
  EXPECT_EQ(bridge->RepliesLeft(), 0U);

  Queue({"KELMA-STATUS-00"});
  EXPECT_FALSE(connection->SendPosition4(1.0F, 0.0F, 0.0F, 0.5F));
  EXPECT_EQ(bridge->sent.back(), "pFF000080;");
  EXPECT_EQ(connection->state.load(), ShutDown);
}

// A speed command is compared with the last one, not with all earlier ones. 0.4 and 0.1 encode as
// 66 and 1A; going to 0.5 and back to 0.4 counts as two changes, so four calls write three
// commands and use three replies.
TEST_F(RunningConnection, UnchangedSpeedCommandIsNeitherWrittenNorAnswered) {
  Queue({"KELMA-STATUS-07", "KELMA-STATUS-15", "KELMA-STATUS-00"});
  EXPECT_TRUE(connection->SendSpeedAccel(0.4F, 0.1F));
  EXPECT_EQ(connection->state.load(), Stopped);
  EXPECT_EQ(connection->lastSpeedCommand, "a661AFFFF;");

  // Skipped: nothing sent, nothing read, the state stays as the last read left it.
  EXPECT_TRUE(connection->SendSpeedAccel(0.4F, 0.1F));
  EXPECT_EQ(connection->state.load(), Stopped);
  EXPECT_EQ(bridge->RepliesLeft(), 2U);

  EXPECT_TRUE(connection->SendSpeedAccel(0.5F, 0.1F));
  EXPECT_EQ(connection->state.load(), Running);
  // The result of a written command is the status read's.
  EXPECT_FALSE(connection->SendSpeedAccel(0.4F, 0.1F));
  EXPECT_EQ(bridge->sent, (Lines{"a661AFFFF;", "a801AFFFF;", "a661AFFFF;"}));
  EXPECT_TRUE(BacklogLines().empty());
}

TEST_F(RunningConnection, GoneLinkWritesNothingAndReadsAsTimeOut) {
  std::weak_ptr<ScriptedBridge> watch = bridge;
  // The fixture holds the sole strong reference, so this destroys the link under the connection.
  bridge.reset();
  ASSERT_TRUE(watch.expired());

  EXPECT_FALSE(connection->SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection->state.load(), ShutDown);
  EXPECT_EQ(BacklogLines(), (Lines{"TimeOut"}));

  EXPECT_FALSE(connection->SendSpeedAccel(0.4F, 0.1F));
  EXPECT_EQ(connection->lastSpeedCommand, "a661AFFFF;");
  // The values count as sent: a repeat returns at once without another read.
  Debug::ClearBackLog();
  EXPECT_TRUE(connection->SendSpeedAccel(0.4F, 0.1F));
  EXPECT_TRUE(BacklogLines().empty());
  // Position commands have no skip for repeats, so this one tries to read again and logs a new
  // time-out.
  EXPECT_FALSE(connection->SendPosition6(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F));
  EXPECT_EQ(BacklogLines(), (Lines{"TimeOut"}));
}

// The owner lets go while a read is under way: that read still completes on the reference the
// reader holds, and the next read of the same call finds the link gone.
TEST_F(RunningConnection, LinkReleasedDuringAReadIsSeenGoneOnTheNextRead) {
  Queue({"KELMA-BUTTON", "KELMA-STATUS-15"});
  std::weak_ptr<ScriptedBridge> watch = bridge;
  // Drops the owner's reference from inside the receive. The button line is still delivered and
  // logged afterwards.
  bridge->onReceive = [this] { bridge.reset(); };
  EXPECT_FALSE(connection->ReadStatus());
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(connection->state.load(), ShutDown);
  // The button keeps the read going, but the queued KELMA-STATUS-15 went with the link, so the
  // second read is a time-out.
  EXPECT_EQ(BacklogLines(), (Lines{"KELMA-BUTTON", "TimeOut"}));
}

// The remembered speed command belongs to the connection, not to the link or the process: a second
// connection on the same bridge writes the same values again.
TEST(NewConnectionTest, FirstSpeedCommandIsAlwaysWritten) {
  const std::deque<std::string> startUp{"FW", "KELMA-RTO-START", "KELMA-READY", "SN"};
  auto bridge = std::make_shared<ScriptedBridge>("KELMAHA-DEVICE", startUp);
  {
    DeviceConnection first{std::weak_ptr<Bridge>(bridge)};
    bridge->Queue("KELMA-STATUS-15");
    EXPECT_TRUE(first.SendSpeedAccel(0.4F, 0.1F));
  }
  // The second constructor repeats the start-up exchange and needs its own set of replies.
  for (const std::string& reply : startUp) {
    bridge->Queue(reply);
  }
  DeviceConnection second{std::weak_ptr<Bridge>(bridge)};
  ASSERT_EQ(second.state.load(), Running);
  // Removes what the first connection and both start-ups wrote, leaving the one command under
  // test.
  bridge->sent.clear();
  bridge->Queue("KELMA-STATUS-15");
  EXPECT_TRUE(second.SendSpeedAccel(0.4F, 0.1F));
  EXPECT_EQ(bridge->sent, (Lines{"a661AFFFF;"}));
  // This test has no fixture to clear the shared backlog for it.
  Debug::ClearBackLog();
}

}  // namespace
}  // namespace KELMASDK

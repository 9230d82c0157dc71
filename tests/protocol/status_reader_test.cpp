// Motion commands and status replies on a scripted link, after a start-up that reached Running.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

class RunningConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = std::make_shared<ScriptedBridge>(
        "KELMA-DEVICE", std::deque<std::string>{"FW", "KELMA-RTO-START", "KELMA-READY", "SN"});
    connection = std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(bridge));
    ASSERT_EQ(connection->state.load(), Running);
    bridge->sent.clear();
    Debug::ClearBackLog();
  }
  void TearDown() override { Debug::ClearBackLog(); }

  void Queue(const Lines& replies) {
    for (const std::string& reply : replies) {
      bridge->Queue(reply);
    }
  }

  std::shared_ptr<ScriptedBridge> bridge;
  std::unique_ptr<DeviceConnection> connection;
};

struct StatusCase {
  const char* name;
  Lines replies;
  bool result;
  int32_t state;
  int16_t ext4;
  Lines backlog;
  std::size_t left;  // replies not read
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) { return out << c.name; }

const std::vector<StatusCase>& StatusCases() {
  static const std::vector<StatusCase> cases = {
      {"RunningWithExt", {"KELMA-STATUS-15-EXT4-0012"}, true, Running, 12, {}, 0},
      {"Running63KeepsExt", {"KELMA-STATUS-63"}, true, Running, kExtBefore, {}, 0},
      {"ShutDownWithExt", {"KELMA-STATUS-00-EXT4-0005"}, false, ShutDown, 5, {}, 0},
      {"OtherCodeStops", {"KELMA-STATUS-07"}, true, Stopped, kExtBefore, {}, 0},
      {"EmptyCodeIsShutDown", {"KELMA-STATUS-"}, false, ShutDown, kExtBefore, {}, 0},
      {"LeadingBlankInCode", {"KELMA-STATUS- 7"}, true, Stopped, kExtBefore, {}, 0},
      {"CodeDigitThenLetter", {"KELMA-STATUS-3F"}, true, Stopped, kExtBefore, {}, 0},
      {"NegativeCodeStops", {"KELMA-STATUS--1"}, true, Stopped, kExtBefore, {}, 0},
      {"SignedExt", {"KELMA-STATUS-15-EXT4--001"}, true, Running, -1, {}, 0},
      {"OverlongFields", {"KELMA-STATUS-150-EXT4-999999"}, true, Running, 9999, {}, 0},
      {"CodeOutOfTwoDigits", {"KELMA-STATUS-6300"}, true, Running, kExtBefore, {}, 0},
      {"ExtWithoutDigits", {"KELMA-STATUS-15-EXT4-"}, true, Running, 0, {}, 0},
      {"BytesAbove127", {"KELMA-STATUS-\xff\xfe-EXT4-\xb2"}, false, ShutDown, 0, {}, 0},
      {"StatusLineEndsTheRead",
       {"KELMA-STATUS-15", "KELMA-STATUS-00"},
       true,
       Running,
       kExtBefore,
       {},
       1},
      {"TimeOut", {"TimeOut"}, false, ShutDown, kExtBefore, {"TimeOut"}, 0},
      {"NothingMoreArrives", {}, false, ShutDown, kExtBefore, {"TimeOut"}, 0},
      {"ButtonThenStatus",
       {"KELMA-BUTTON", "KELMA-STATUS-15"},
       true,
       Running,
       kExtBefore,
       {"KELMA-BUTTON"},
       0},
      {"ButtonsThenShutDown",
       {"KELMA-BUTTON", "KELMA-BUTTON", "KELMA-STATUS-00"},
       false,
       ShutDown,
       kExtBefore,
       {"KELMA-BUTTON", "KELMA-BUTTON"},
       0},
      {"LockOkThenTimeOut",
       {"KELMA-LOCK-OK", "TimeOut"},
       false,
       ShutDown,
       kExtBefore,
       {"KELMA-LOCK-OK", "TimeOut"},
       0},
      {"LockedThenRunningStatus",
       {"KELMA-LOCKED", "KELMA-STATUS-15"},
       true,
       Running,
       kExtBefore,
       {"KELMA-LOCKED"},
       0},
      {"UnlockOkThenStoppedStatus",
       {"KELMA-UNLOCK-OK", "KELMA-STATUS-08-EXT4-0003"},
       true,
       Stopped,
       3,
       {"KELMA-UNLOCK-OK"},
       0},
      {"Unlocked",
       {"KELMA-UNLOCKED", "KELMA-STATUS-00"},
       true,
       Running,
       kExtBefore,
       {"KELMA-UNLOCKED"},
       1},
      {"LockThenUnlocked",
       {"KELMA-LOCK-OK", "KELMA-UNLOCKED"},
       true,
       Running,
       kExtBefore,
       {"KELMA-LOCK-OK", "KELMA-UNLOCKED"},
       0},
      {"EcanError",
       {"ECAN-ERROR", "KELMA-STATUS-00"},
       true,
       Running,
       kExtBefore,
       {"ECAN-ERROR"},
       1},
      {"UnknownLine",
       {"KELMA-READY", "KELMA-STATUS-15"},
       false,
       ShutDown,
       kExtBefore,
       {"KELMA-READY"},
       1},
      {"EmptyLine", {""}, false, ShutDown, kExtBefore, {""}, 0},
      {"NearMissStatus",
       {" KELMA-STATUS-15"},
       false,
       ShutDown,
       kExtBefore,
       {" KELMA-STATUS-15"},
       0},
      {"NearMissButton", {"KELMA-BUTTON\r"}, false, ShutDown, kExtBefore, {"KELMA-BUTTON\r"}, 0},
      {"UnknownWithHighBytes",
       {"\x80\xff\xc3\xa9"},
       false,
       ShutDown,
       kExtBefore,
       {"\x80\xff\xc3\xa9"},
       0},
  };
  return cases;
}

class StatusReaderTest : public RunningConnection,
                         public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusReaderTest, RepliesGiveResultStateAndMessages) {
  const StatusCase& c = GetParam();
  connection->statusEXT4 = kExtBefore;
  Queue(c.replies);

  EXPECT_EQ(connection->ReadStatus(), c.result);
  EXPECT_EQ(connection->state.load(), c.state);
  EXPECT_EQ(connection->statusEXT4.load(), c.ext4);
  EXPECT_EQ(BacklogLines(), c.backlog);
  EXPECT_EQ(bridge->RepliesLeft(), c.left);
  EXPECT_TRUE(bridge->sent.empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, StatusReaderTest, ::testing::ValuesIn(StatusCases()),
                         [](const ::testing::TestParamInfo<StatusCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(RunningConnection, EveryLockReplyPassesThroughStopped) {
  Queue({"KELMA-LOCK-OK", "KELMA-BUTTON", "KELMA-UNLOCK-OK", "KELMA-STATUS-15"});
  std::vector<int32_t> statesAtRead;
  bridge->onReceive = [this, &statesAtRead] { statesAtRead.push_back(connection->state); };
  EXPECT_TRUE(connection->ReadStatus());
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
  EXPECT_EQ(backlog.size(), 100U);
  EXPECT_EQ(backlog.back(), "KELMA-BUTTON");
}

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
  EXPECT_FALSE(connection->SendPosition6(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F));
  EXPECT_EQ(BacklogLines(), (Lines{"TimeOut"}));
}

// The owner lets go while a read is under way: that read still completes on the reference the
// reader holds, and the next read of the same call finds the link gone.
TEST_F(RunningConnection, LinkReleasedDuringAReadIsSeenGoneOnTheNextRead) {
  Queue({"KELMA-BUTTON", "KELMA-STATUS-15"});
  std::weak_ptr<ScriptedBridge> watch = bridge;
  bridge->onReceive = [this] { bridge.reset(); };
  EXPECT_FALSE(connection->ReadStatus());
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(connection->state.load(), ShutDown);
  EXPECT_EQ(BacklogLines(), (Lines{"KELMA-BUTTON", "TimeOut"}));
}

TEST(NewConnectionTest, FirstSpeedCommandIsAlwaysWritten) {
  const std::deque<std::string> startUp{"FW", "KELMA-RTO-START", "KELMA-READY", "SN"};
  auto bridge = std::make_shared<ScriptedBridge>("KELMAHA-DEVICE", startUp);
  {
    DeviceConnection first{std::weak_ptr<Bridge>(bridge)};
    bridge->Queue("KELMA-STATUS-15");
    EXPECT_TRUE(first.SendSpeedAccel(0.4F, 0.1F));
  }
  for (const std::string& reply : startUp) {
    bridge->Queue(reply);
  }
  DeviceConnection second{std::weak_ptr<Bridge>(bridge)};
  ASSERT_EQ(second.state.load(), Running);
  bridge->sent.clear();
  bridge->Queue("KELMA-STATUS-15");
  EXPECT_TRUE(second.SendSpeedAccel(0.4F, 0.1F));
  EXPECT_EQ(bridge->sent, (Lines{"a661AFFFF;"}));
  Debug::ClearBackLog();
}

}  // namespace
}  // namespace KELMASDK

// The connection start-up on a scripted link: replies in, commands, state and backlog out.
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
using testing::kConnected;
using testing::kFailed;
using testing::kNoResponse;
using testing::kReady;
using testing::kRestart;
using testing::kRtoBegun;
using testing::kStart;

struct StartupCase {
  const char* name;
  std::string deviceName;
  bool found;
  Lines replies;
  Lines sent;
  int32_t state;
  Lines backlog;
  std::string serialNumber;
  int32_t model;
};

std::ostream& operator<<(std::ostream& out, const StartupCase& c) { return out << c.name; }

const std::vector<StartupCase>& StartupCases() {
  static const std::vector<StartupCase> cases = {
      {"NoSerialPort", "", false, {}, {"usb;"}, NoDevice, {"Failed to connect to KELMA."}, "", 0},
      {"NoPortAnswered",
       "",
       true,
       {},
       {"usb;"},
       UnknownDevice,
       {"No response from KELMA. All machine is stopped."},
       "",
       0},
      {"NearMissTrailingBlank",
       "KELMA-DEVICE ",
       true,
       {"FW"},
       {"usb;"},
       UnknownDevice,
       {"No response from KELMA. All machine is stopped."},
       "",
       0},
      {"NearMissLowerCase",
       "kelma-device",
       true,
       {},
       {"usb;"},
       UnknownDevice,
       {"No response from KELMA. All machine is stopped."},
       "",
       0},
      {"NearMissCarriageReturn",
       "KELMA6-DEVICE\r",
       true,
       {},
       {"usb;"},
       UnknownDevice,
       {"No response from KELMA. All machine is stopped."},
       "",
       0},
      {"ReadyAtOnceFourAxis",
       "KELMA-DEVICE",
       true,
       {"FW 2.1", "KELMA-RTO-START", "KELMA-READY", "SN-0042"},
       {"usb;", "v;", "c;", "key;"},
       Running,
       {kConnected, "FW 2.1", kStart, kRtoBegun, kReady},
       "SN-0042",
       ModelFourAxis},
      {"ReadyAtOnceSixAxis",
       "KELMA6-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "KELMA-READY", "SN6"},
       {"usb;", "v;", "c;", "key;"},
       Running,
       {kConnected, "FW", kStart, kRtoBegun, kReady},
       "SN6",
       ModelSixAxis},
      {"ReadyAtOnceHA",
       "KELMAHA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "KELMA-READY", "SNHA"},
       {"usb;", "v;", "c;", "key;"},
       Running,
       {kConnected, "FW", kStart, kRtoBegun, kReady},
       "SNHA",
       ModelHA},
      {"VersionTimedOut",
       "KELMA-DEVICE",
       true,
       {"TimeOut", "KELMA-RTO-START", "KELMA-READY", "SN"},
       {"usb;", "v;", "c;", "key;"},
       Running,
       {kConnected, kStart, kRtoBegun, kReady},
       "SN",
       0},
      {"RepliesKeptByteForByte",
       "KELMA-DEVICE",
       true,
       {"v\xe9r\xff 1", "KELMA-RTO-START", "KELMA-READY", " S\xb0N \r"},
       {"usb;", "v;", "c;", "key;"},
       Running,
       {kConnected, "v\xe9r\xff 1", kStart, kRtoBegun, kReady},
       " S\xb0N \r",
       0},
      {"EmptySerialNumber",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "KELMA-READY", ""},
       {"usb;", "v;", "c;", "key;"},
       Running,
       {kConnected, "FW", kStart, kRtoBegun, kReady},
       "",
       0},
      {"EcanErrorFirstThenReady",
       "KELMA-DEVICE",
       true,
       {"FW", "ECAN-ERROR", "KELMA-RTO-START", "KELMA-READY", "SN"},
       {"usb;", "v;", "c;", "c;", "key;"},
       Running,
       {kConnected, "FW", kStart, kRestart, kStart, kRtoBegun, kReady},
       "SN",
       0},
      {"EcanErrorSecondThenReady",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "ECAN-ERROR", "KELMA-RTO-START", "KELMA-READY", "SN"},
       {"usb;", "v;", "c;", "c;", "key;"},
       Running,
       {kConnected, "FW", kStart, kRtoBegun, kRestart, kStart, kRtoBegun, kReady},
       "SN",
       0},
      {"ErrorResetThenReady",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "KELMA-ERROR-RESET", "E17 overcurrent", "KELMA-RTO-START",
        "KELMA-READY", "SN"},
       {"usb;", "v;", "c;", "c;", "key;"},
       Running,
       {kConnected, "FW", kStart, kRtoBegun, kRestart, "E17 overcurrent", kStart, kRtoBegun,
        kReady},
       "SN",
       0},
      // The third line is logged even when it is the link's time-out; the next step's "c;" then
      // meets the silent controller.
      {"ErrorResetThirdLineTimedOut",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "KELMA-ERROR-RESET", "TimeOut"},
       {"usb;", "v;", "c;", "c;"},
       OriginTimeout,
       {kConnected, "FW", kStart, kRtoBegun, kRestart, "TimeOut", kStart, kNoResponse},
       "",
       0},
      {"RepeatedStartUpErrors",
       "KELMA-DEVICE",
       true,
       {"FW", "ECAN-ERROR", "ECAN-ERROR", "ECAN-ERROR", "KELMA-RTO-START", "KELMA-READY", "SN"},
       {"usb;", "v;", "c;", "c;", "c;", "c;", "key;"},
       Running,
       {kConnected, "FW", kStart, kRestart, kStart, kRestart, kStart, kRestart, kStart, kRtoBegun,
        kReady},
       "SN",
       0},
      // A time-out after the return to origin began is a failed return, not a silent controller.
      {"RtoStartThenTimeOut",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "TimeOut"},
       {"usb;", "v;", "c;"},
       OriginFailed,
       {kConnected, "FW", kStart, kRtoBegun, kFailed},
       "",
       0},
      {"RtoStartThenUnexpected",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "KELMA-RTO-START", "SN"},
       {"usb;", "v;", "c;"},
       OriginFailed,
       {kConnected, "FW", kStart, kRtoBegun, kFailed},
       "",
       0},
      {"Locked",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-LOCKED", "SN"},
       {"usb;", "v;", "c;"},
       OriginFailed,
       {kConnected, "FW", kStart, kFailed},
       "",
       0},
      {"StartNotAnswered",
       "KELMA-DEVICE",
       true,
       {"FW"},
       {"usb;", "v;", "c;"},
       OriginTimeout,
       {kConnected, "FW", kStart, kNoResponse},
       "",
       0},
      {"UnexpectedFirstReply",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-READY", "SN"},
       {"usb;", "v;", "c;"},
       OriginFailed,
       {kConnected, "FW", kStart, kFailed},
       "",
       0},
      {"NearMissFirstReply",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START ", "KELMA-READY"},
       {"usb;", "v;", "c;"},
       OriginFailed,
       {kConnected, "FW", kStart, kFailed},
       "",
       0},
      {"SerialNumberNotAnswered",
       "KELMA-DEVICE",
       true,
       {"FW", "KELMA-RTO-START", "KELMA-READY"},
       {"usb;", "v;", "c;", "key;"},
       SerialTimeout,
       {kConnected, "FW", kStart, kRtoBegun, kReady, kNoResponse},
       "",
       0},
  };
  return cases;
}

class StartupTest : public ::testing::TestWithParam<StartupCase> {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override { Debug::ClearBackLog(); }
};

TEST_P(StartupTest, RepliesGiveCommandsStateAndMessages) {
  const StartupCase& c = GetParam();
  auto bridge = std::make_shared<ScriptedBridge>(
      c.deviceName, std::deque<std::string>(c.replies.begin(), c.replies.end()), c.found);
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge)};

  EXPECT_EQ(bridge->sent, c.sent);
  EXPECT_EQ(connection.state.load(), c.state);
  EXPECT_EQ(BacklogLines(), c.backlog);
  EXPECT_EQ(connection.serialNumber, c.serialNumber);
  EXPECT_EQ(connection.model, c.model);
  EXPECT_EQ(connection.statusEXT4.load(), 0);
  EXPECT_TRUE(connection.lastSpeedCommand.empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, StartupTest, ::testing::ValuesIn(StartupCases()),
                         [](const ::testing::TestParamInfo<StartupCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(StartupLinkTest, LinkGoneBeforeConstructionSendsAndLogsNothing) {
  Debug::ClearBackLog();
  std::weak_ptr<Bridge> gone;
  {
    auto bridge = std::make_shared<ScriptedBridge>("KELMA-DEVICE", std::deque<std::string>{});
    gone = bridge;
  }
  const DeviceConnection connection{gone};
  EXPECT_EQ(connection.state.load(), Initial);
  EXPECT_TRUE(BacklogLines().empty());
  EXPECT_STREQ(StateMessage(connection.state.load()), "KELMA is in an initial state.");
}

// The owner lets go of the link in the middle of the start-up; the start-up's own reference
// keeps it alive to the end, and afterwards the connection sees it gone.
TEST(StartupLinkTest, LinkReleasedDuringStartUpIsKeptUntilItEnds) {
  Debug::ClearBackLog();
  auto owner = std::make_shared<ScriptedBridge>(
      "KELMA-DEVICE", std::deque<std::string>{"FW", "KELMA-RTO-START", "KELMA-READY", "SN"});
  std::weak_ptr<ScriptedBridge> watch = owner;
  owner->onReceive = [&owner] { owner.reset(); };
  DeviceConnection connection{std::weak_ptr<Bridge>(owner)};
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(connection.serialNumber, "SN");
  EXPECT_TRUE(watch.expired());

  Debug::ClearBackLog();
  EXPECT_FALSE(connection.SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection.state.load(), ShutDown);
  EXPECT_EQ(BacklogLines(), (Lines{"TimeOut"}));
}

struct MessageCase {
  int32_t state;
  const char* message;  // null: nothing to log
};

TEST(StateMessageTest, TextForEveryState) {
  const std::vector<MessageCase> cases = {
      {NoDevice, "There is no KELMA available."},
      {UnknownDevice, "There is no KELMA available."},
      {OriginFailed, "Failure to return to the original point."},
      {OriginTimeout, "Time-out to return to the original point."},
      {ShutDown, "The KELMA actuator has shut down."},
      {SerialTimeout, nullptr},
      {Initial, "KELMA is in an initial state."},
      {Running, nullptr},
      {Stopped, "The KELMA actuator has stopped."},
      {Restart, nullptr},
      {-1, nullptr},
      {10, nullptr},
      {INT32_MIN, nullptr},
      {INT32_MAX, nullptr},
  };
  for (const MessageCase& c : cases) {
    const char* message = StateMessage(c.state);
    if (c.message == nullptr) {
      EXPECT_EQ(message, nullptr) << "state " << c.state;
    } else {
      EXPECT_STREQ(message, c.message) << "state " << c.state;
    }
  }
}

}  // namespace
}  // namespace KELMASDK

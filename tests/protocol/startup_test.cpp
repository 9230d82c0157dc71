// The connection start-up on a scripted link: replies in, commands, state and backlog out.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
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

// Drives the connection start-up, which runs to its end inside the DeviceConnection constructor,
// with queued replies, and compares the commands sent, the final state and the backlog with what
// is expected. A table covers start-ups with one scripted outcome each; the tests after it cover
// the link's lifetime, the pauses between repeated start steps and which repeated errors are
// logged. Replies are used up strictly in order, and an empty queue acts as a silent controller.
// The backlog is shared, so it is cleared before each connection is built.
struct StartupCase {
  const char* name;
  std::string deviceName;
  // Goes into the link's own answer to "usb;". False ends the start-up in NoDevice; true with a
  // device name that matches no model ends it in UnknownDevice.
  bool found = true;
  // The first entry answers "v;", because "usb;" is answered by the link and takes nothing from
  // the queue. Entries left over when the start-up ends early are simply not read.
  Lines replies;
  Lines sent;
  int32_t state;
  Lines backlog;
  // Stays empty when the start-up ends before "key;" is answered, and also when the answer itself
  // is empty, which still counts as Running.
  std::string serialNumber = "";
  // The default is also what a connection reports when no device was recognised, so the NoDevice
  // and UnknownDevice rows rely on it.
  int32_t model = ModelFourAxis;
};

// GoogleTest prints a failing parameter through this operator; without it the message would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const StartupCase& c) { return out << c.name; }

// Designated initialisers must follow the order in which StartupCase declares its fields, and a
// field left out keeps its default. To read a row, follow its replies: in EcanErrorSecondThenReady
// "FW" answers "v;", the next two replies belong to the first "c;", the two after them to the
// second "c;", and "SN" answers "key;".
const std::vector<StartupCase>& StartupCases() {
  static const std::vector<StartupCase> cases = {
      {.name = "NoSerialPort",
       .deviceName = "",
       .found = false,
       .replies = {},
       .sent = {"usb;"},
       .state = NoDevice,
       .backlog = {"Failed to connect to KELMA."}},
      {.name = "NoPortAnswered",
       .deviceName = "",
       .replies = {},
       .sent = {"usb;"},
       .state = UnknownDevice,
       .backlog = {"No response from KELMA. All machine is stopped."}},
      {.name = "NearMissTrailingBlank",
       .deviceName = "KELMA-DEVICE ",
       .replies = {"FW"},
       .sent = {"usb;"},
       .state = UnknownDevice,
       .backlog = {"No response from KELMA. All machine is stopped."}},
      {.name = "NearMissLowerCase",
       .deviceName = "kelma-device",
       .replies = {},
       .sent = {"usb;"},
       .state = UnknownDevice,
       .backlog = {"No response from KELMA. All machine is stopped."}},
      {.name = "NearMissCarriageReturn",
       .deviceName = "KELMA6-DEVICE\r",
       .replies = {},
       .sent = {"usb;"},
       .state = UnknownDevice,
       .backlog = {"No response from KELMA. All machine is stopped."}},
      {.name = "ReadyAtOnceFourAxis",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW 2.1", "KELMA-RTO-START", "KELMA-READY", "SN-0042"},
       .sent = {"usb;", "v;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW 2.1", kStart, kRtoBegun, kReady},
       .serialNumber = "SN-0042",
       .model = ModelFourAxis},
      {.name = "ReadyAtOnceSixAxis",
       .deviceName = "KELMA6-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "KELMA-READY", "SN6"},
       .sent = {"usb;", "v;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kReady},
       .serialNumber = "SN6",
       .model = ModelSixAxis},
      {.name = "ReadyAtOnceHA",
       .deviceName = "KELMAHA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "KELMA-READY", "SNHA"},
       .sent = {"usb;", "v;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kReady},
       .serialNumber = "SNHA",
       .model = ModelHA},
      {.name = "VersionTimedOut",
       .deviceName = "KELMA-DEVICE",
       .replies = {"TimeOut", "KELMA-RTO-START", "KELMA-READY", "SN"},
       .sent = {"usb;", "v;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, kStart, kRtoBegun, kReady},
       .serialNumber = "SN"},
      {.name = "RepliesKeptByteForByte",
       .deviceName = "KELMA-DEVICE",
       .replies = {"v\xe9r\xff 1", "KELMA-RTO-START", "KELMA-READY", " S\xb0N \r"},
       .sent = {"usb;", "v;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "v\xe9r\xff 1", kStart, kRtoBegun, kReady},
       .serialNumber = " S\xb0N \r"},
      {.name = "EmptySerialNumber",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "KELMA-READY", ""},
       .sent = {"usb;", "v;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kReady}},
      {.name = "EcanErrorFirstThenReady",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "ECAN-ERROR", "KELMA-RTO-START", "KELMA-READY", "SN"},
       .sent = {"usb;", "v;", "c;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW", kStart, kRestart, kStart, kRtoBegun, kReady},
       .serialNumber = "SN"},
      {.name = "EcanErrorSecondThenReady",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "ECAN-ERROR", "KELMA-RTO-START", "KELMA-READY", "SN"},
       .sent = {"usb;", "v;", "c;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kRestart, kStart, kRtoBegun, kReady},
       .serialNumber = "SN"},
      {.name = "ErrorResetThenReady",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "KELMA-ERROR-RESET", "E17 overcurrent",
                   "KELMA-RTO-START", "KELMA-READY", "SN"},
       .sent = {"usb;", "v;", "c;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kRestart, "E17 overcurrent", kStart,
                   kRtoBegun, kReady},
       .serialNumber = "SN"},
      // The third line is logged even when it is the link's time-out; the next step's "c;" then
      // meets the silent controller.
      {.name = "ErrorResetThirdLineTimedOut",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "KELMA-ERROR-RESET", "TimeOut"},
       .sent = {"usb;", "v;", "c;", "c;"},
       .state = OriginTimeout,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kRestart, "TimeOut", kStart, kNoResponse}},
      // A repeated step that ends in the same error as one before it logs nothing.
      {.name = "RepeatedStartUpErrors",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "ECAN-ERROR", "ECAN-ERROR", "ECAN-ERROR", "KELMA-RTO-START", "KELMA-READY",
                   "SN"},
       .sent = {"usb;", "v;", "c;", "c;", "c;", "c;", "key;"},
       .state = Running,
       .backlog = {kConnected, "FW", kStart, kRestart, kStart, kRtoBegun, kReady},
       .serialNumber = "SN"},
      // A time-out after the return to origin began is a failed return, not a silent controller.
      {.name = "RtoStartThenTimeOut",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "TimeOut"},
       .sent = {"usb;", "v;", "c;"},
       .state = OriginFailed,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kFailed}},
      {.name = "RtoStartThenUnexpected",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "KELMA-RTO-START", "SN"},
       .sent = {"usb;", "v;", "c;"},
       .state = OriginFailed,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kFailed}},
      {.name = "Locked",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-LOCKED", "SN"},
       .sent = {"usb;", "v;", "c;"},
       .state = OriginFailed,
       .backlog = {kConnected, "FW", kStart, kFailed}},
      {.name = "StartNotAnswered",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW"},
       .sent = {"usb;", "v;", "c;"},
       .state = OriginTimeout,
       .backlog = {kConnected, "FW", kStart, kNoResponse}},
      {.name = "UnexpectedFirstReply",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-READY", "SN"},
       .sent = {"usb;", "v;", "c;"},
       .state = OriginFailed,
       .backlog = {kConnected, "FW", kStart, kFailed}},
      {.name = "NearMissFirstReply",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START ", "KELMA-READY"},
       .sent = {"usb;", "v;", "c;"},
       .state = OriginFailed,
       .backlog = {kConnected, "FW", kStart, kFailed}},
      {.name = "SerialNumberNotAnswered",
       .deviceName = "KELMA-DEVICE",
       .replies = {"FW", "KELMA-RTO-START", "KELMA-READY"},
       .sent = {"usb;", "v;", "c;", "key;"},
       .state = SerialTimeout,
       .backlog = {kConnected, "FW", kStart, kRtoBegun, kReady, kNoResponse}},
  };
  return cases;
}

class StartupTest : public ::testing::TestWithParam<StartupCase> {
 protected:
  // Lines logged by an earlier test in the same process would otherwise stand at the front of the
  // backlog and break the exact comparison.
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override { Debug::ClearBackLog(); }
};

TEST_P(StartupTest, RepliesGiveCommandsStateAndMessages) {
  const StartupCase& c = GetParam();
  // The test keeps the owning pointer, since the connection is given only a weak one; this also
  // lets the recorded commands be read afterwards.
  auto bridge = std::make_shared<ScriptedBridge>(
      c.deviceName, std::deque<std::string>(c.replies.begin(), c.replies.end()), c.found);
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge)};

  // The whole list is compared, so a command too many fails as well. In the Locked row, for
  // example, "SN" is queued but "key;" must not be sent.
  EXPECT_EQ(bridge->sent, c.sent);
  EXPECT_EQ(connection.state.load(), c.state);
  EXPECT_EQ(BacklogLines(), c.backlog);
  EXPECT_EQ(connection.serialNumber, c.serialNumber);
  EXPECT_EQ(connection.model, c.model);
  // Holds for every row, failed or not: the start-up leaves the status at zero and records no
  // speed command.
  EXPECT_EQ(connection.statusEXT4.load(), 0);
  EXPECT_TRUE(connection.lastSpeedCommand.empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, StartupTest, ::testing::ValuesIn(StartupCases()),
                         [](const ::testing::TestParamInfo<StartupCase>& row) {
                           // The row's name becomes part of the test's name, so it must be unique
                           // in the table and use only letters and digits; GoogleTest rejects
                           // duplicates and blanks.
                           return std::string(row.param.name);
                         });

TEST(StartupLinkTest, LinkGoneBeforeConstructionSendsAndLogsNothing) {
  Debug::ClearBackLog();
  std::weak_ptr<Bridge> gone;
  {
    // The only owning pointer ends with this block, so the weak pointer has already expired when
    // the connection is built.
    auto bridge = std::make_shared<ScriptedBridge>("KELMA-DEVICE", std::deque<std::string>{});
    gone = bridge;
  }
  const DeviceConnection connection{gone};
  // With no link to lock, the state stays at its starting value and does not become NoDevice,
  // which is the result of a link that answered "usb;".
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
  // Observes the link without keeping it alive, so the test can tell when the last reference is
  // dropped.
  std::weak_ptr<ScriptedBridge> watch = owner;
  // The first Receive drops the test's reference; later calls reset a pointer that is already
  // empty. Receive goes on using the link's members after this callback, so the link would be
  // destroyed inside its own method if the start-up did not hold a reference.
  owner->onReceive = [&owner] { owner.reset(); };
  DeviceConnection connection{std::weak_ptr<Bridge>(owner)};
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(connection.serialNumber, "SN");
  EXPECT_TRUE(watch.expired());

  Debug::ClearBackLog();
  // The first command after the link has gone returns false, moves the state from Running to
  // ShutDown and logs one line. The backlog was cleared just before, so only this call's output is
  // compared.
  EXPECT_FALSE(connection.SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection.state.load(), ShutDown);
  EXPECT_EQ(BacklogLines(), (Lines{"TimeOut"}));
}

// The waits between repeated start steps, as the owner is asked for them.
struct RecordedPauses {
  // Whole milliseconds in the order asked for; a pause of 100,000,000 ns is stored as 100. A
  // refused pause is stored too.
  std::vector<int64_t> ms;
  // The pause after which the owner gives up; none when negative.
  int giveUpAt = -1;

  // The returned callback holds a pointer to this object, so the object must outlive the start-up
  // that uses it. It returns at once without sleeping, which lets the tests check seconds of
  // back-off in no time.
  RetryPause Pause() {
    return [this](int64_t ns) {
      ms.push_back(ns / 1'000'000);
      // The current pause is already counted in the size. With giveUpAt at 1, the first pause
      // gives 1 <= 1 and goes on, the second gives 2 <= 1 and stops; 0 would refuse the very
      // first.
      return giveUpAt < 0 || static_cast<int>(ms.size()) <= giveUpAt;
    };
  }
};

// Joins the groups into one queue in order. The grouping is only for the reader, who can see which
// replies belong to one start step; the link sees a flat list.
std::deque<std::string> Replies(std::initializer_list<Lines> groups) {
  std::deque<std::string> all;
  for (const Lines& group : groups) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

TEST(StartupRetryTest, RepeatedStepsBackOffFrom100MsTo2S) {
  Debug::ClearBackLog();
  std::deque<std::string> replies{"FW"};
  // Eight failed steps ask for eight pauses, enough to see the doubling and then the upper limit
  // repeated.
  for (int i = 0; i < 8; ++i) {
    replies.push_back("ECAN-ERROR");
  }
  for (const char* line : {"KELMA-RTO-START", "KELMA-READY", "SN"}) {
    replies.push_back(line);
  }
  auto bridge = std::make_shared<ScriptedBridge>("KELMA-DEVICE", replies);
  RecordedPauses pauses;
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge), pauses.Pause()};
  EXPECT_EQ(connection.state.load(), Running);
  // The wait doubles from 100 to 1600; the next doubling would be 3200 and is held at 2000 from
  // there on.
  EXPECT_EQ(pauses.ms, (std::vector<int64_t>{100, 200, 400, 800, 1600, 2000, 2000, 2000}));
  // Eight equal errors leave a single restart message. The second start line belongs to the ninth
  // step, the one that succeeds.
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, "FW", kStart, kRestart, kStart, kRtoBegun, kReady}));
}

TEST(StartupRetryTest, EachKindOfStartUpErrorIsLoggedOnce) {
  Debug::ClearBackLog();
  // The four lists below are four different kinds of error. The same reply before and after the
  // return began counts as two kinds, and two resets that differ only in their third line are also
  // distinct.
  const Lines ecan{"ECAN-ERROR"};
  const Lines ecanSecond{"KELMA-RTO-START", "ECAN-ERROR"};
  const Lines reset17{"KELMA-RTO-START", "KELMA-ERROR-RESET", "E17 overcurrent"};
  const Lines reset18{"KELMA-RTO-START", "KELMA-ERROR-RESET", "E18 overheat"};
  auto bridge = std::make_shared<ScriptedBridge>(
      "KELMA-DEVICE", Replies({{"FW"},
                               ecan,
                               ecanSecond,
                               ecan,
                               reset17,
                               ecanSecond,
                               reset17,
                               reset18,
                               {"KELMA-RTO-START", "KELMA-READY", "SN"}}));
  RecordedPauses pauses;
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge), pauses.Pause()};
  EXPECT_EQ(connection.state.load(), Running);
  // All seven failed steps are followed by a pause, the three that repeat a known kind included;
  // only their logging is left out.
  EXPECT_EQ(pauses.ms.size(), 7U);
  // Steps 3, 5 and 6 repeat steps 1, 2 and 4 and add nothing, so an error is recognised even when
  // other kinds came between. Steps 1, 2, 4 and 7 each log their messages, and the eighth step
  // logs the success.
  EXPECT_EQ(BacklogLines(),
            (Lines{kConnected, "FW", kStart, kRestart, kStart, kRtoBegun, kRestart, kStart,
                   kRtoBegun, kRestart, "E17 overcurrent", kStart, kRtoBegun, kRestart,
                   "E18 overheat", kStart, kRtoBegun, kReady}));
}

// A repeated step's messages reach the backlog as they happen once the step has gone another
// way than the errors already logged: before the next reply is awaited, not when the step ends
// (a return to origin may take many seconds).
TEST(StartupRetryTest, ARepeatedStepIsLoggedAsItHappens) {
  Debug::ClearBackLog();
  auto bridge = std::make_shared<ScriptedBridge>(
      "KELMA-DEVICE", Replies({{"FW"},
                               {"ECAN-ERROR"},
                               {"KELMA-RTO-START", "KELMA-ERROR-RESET", "E17 overcurrent"},
                               {"KELMA-RTO-START", "KELMA-READY", "SN"}}));
  // The backlog as each reply is awaited, after "usb;" and "v;".
  std::vector<Lines> seen;
  // Receive calls this before it takes a reply, so each snapshot holds exactly what had been
  // logged while that reply was still awaited.
  bridge->onReceive = [&] { seen.push_back(BacklogLines()); };
  RecordedPauses pauses;
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge), pauses.Pause()};
  EXPECT_EQ(connection.state.load(), Running);
  const Lines firstStep{kConnected, "FW", kStart, kRestart};
  const Lines secondStep{kStart, kRtoBegun, kRestart, "E17 overcurrent"};
  // Takes its first list by value, so the named lists stay unchanged and can be joined again.
  const auto join = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // One Receive for "usb;", one for "v;", one for the first step and three for each of the other
  // two make nine. This has to be an assertion that stops the test, because the indices below
  // would otherwise run past the end.
  ASSERT_EQ(seen.size(), 9U);
  // Awaiting the second step's "KELMA-ERROR-RESET": its start and return are in.
  EXPECT_EQ(seen[4], join(firstStep, {kStart, kRtoBegun}));
  // Awaiting the third step's "KELMA-READY": so far the step is the start of the error just
  // logged, which, repeated, would log nothing; it goes to the backlog when it turns out new.
  EXPECT_EQ(seen[7], join(firstStep, secondStep));
  // The start and return lines held back during the third step now appear, in their proper order,
  // ahead of the ready line.
  EXPECT_EQ(BacklogLines(), join(join(firstStep, secondStep), {kStart, kRtoBegun, kReady}));
}

TEST(StartupRetryTest, ControllerThatNeverStopsReportingNewErrorsFillsNoMoreThan16Kinds) {
  Debug::ClearBackLog();
  std::deque<std::string> replies{"FW"};
  // Each round is a complete failed step with its own error text, E0 to E39, so none of the 40 is
  // a repeat that would be left unlogged for that reason.
  for (int i = 0; i < 40; ++i) {
    replies.push_back("KELMA-RTO-START");
    replies.push_back("KELMA-ERROR-RESET");
    replies.push_back("E" + std::to_string(i));
  }
  auto bridge = std::make_shared<ScriptedBridge>("KELMA-DEVICE", replies);
  RecordedPauses pauses;
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge), pauses.Pause()};
  // The step after the last error meets silence.
  EXPECT_EQ(connection.state.load(), OriginTimeout);
  const Lines backlog = BacklogLines();
  // One restart line is written for each logged error, so the count shows how many of the 40
  // reached the backlog. The elements are strings, so the text is compared and not the pointer.
  EXPECT_EQ(std::count(backlog.begin(), backlog.end(), kRestart), 16);
  // The limit covers the repeated errors only; the message that ends the start-up must still be
  // logged after it has been reached.
  EXPECT_EQ(backlog.back(), kNoResponse);
}

TEST(StartupRetryTest, PauseThatGivesUpEndsTheStartUpBetweenSteps) {
  Debug::ClearBackLog();
  auto bridge = std::make_shared<ScriptedBridge>(
      "KELMA-DEVICE", std::deque<std::string>{"FW", "ECAN-ERROR", "ECAN-ERROR", "KELMA-RTO-START",
                                              "KELMA-READY", "SN"});
  RecordedPauses pauses;
  // Grants the first pause of 100 ms and refuses the second of 200 ms.
  pauses.giveUpAt = 1;
  const DeviceConnection connection{std::weak_ptr<Bridge>(bridge), pauses.Pause()};
  // Giving up leaves the state the failed step had set, so a caller can tell an abandoned start-up
  // from one that timed out or failed.
  EXPECT_EQ(connection.state.load(), Restart);
  EXPECT_EQ(pauses.ms, (std::vector<int64_t>{100, 200}));
  // Two start commands match the two errors. The refusal comes before a third "c;", so the
  // successful replies still in the queue are never read.
  EXPECT_EQ(bridge->sent, (Lines{"usb;", "v;", "c;", "c;"}));
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, "FW", kStart, kRestart}));
  // Restart has no text of its own, so the caller gets null and must be ready for it.
  EXPECT_EQ(StateMessage(connection.state.load()), nullptr);
}

struct MessageCase {
  int32_t state;
  const char* message;  // null: nothing to log
};

TEST(StateMessageTest, TextForEveryState) {
  // These texts differ from the lines the start-up itself logs: NoDevice and UnknownDevice share
  // one text here but have separate messages in the backlog. The rows with bare numbers, INT32_MIN
  // and INT32_MAX among them, require null for values outside the named states.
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
    // Null is checked on its own, as it means there is nothing to log; an empty text would not do
    // in its place.
    if (c.message == nullptr) {
      EXPECT_EQ(message, nullptr) << "state " << c.state;
    } else {
      EXPECT_STREQ(message, c.message) << "state " << c.state;
    }
  }
}

}  // namespace
}  // namespace KELMASDK

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "serial/device_bridge.h"
#include "serial_test_support.h"

namespace KELMASDK {
namespace {

using sim::ControllerOptions;
using sim::ControllerSim;
using std::chrono::milliseconds;
using testing::CountingPortList;
using testing::ScratchFolder;

using Clock = std::chrono::steady_clock;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A link connected to a simulated controller; each test scripts the replies it needs. Every
// case runs with chunked reads and with the byte-at-a-time form: the two must not differ.
class BridgeTest : public ::testing::TestWithParam<ReadForm> {
 protected:
  void SetUp() override {
    Debug::ClearBackLog();
    SetSerialReadForm(GetParam());
    link = std::make_unique<DeviceBridge>(
        CountingPortList{{controller.PortName()}}.Source(folder.folder()));
    ASSERT_EQ(link->GetDeviceName(), "KELMA-DEVICE");
    controller.ClearCommands();
  }

  // Sends the command and returns the next reply line.
  std::string Ask(const std::string& command, const std::string& rawReply) {
    controller.QueueRawReply(command, rawReply);
    link->Send(command);
    return link->Receive();
  }

  void TearDown() override { SetSerialReadForm(ReadForm::Chunked); }

  ScratchFolder folder;
  ControllerSim controller;
  std::unique_ptr<DeviceBridge> link;
};

std::string FormName(const ::testing::TestParamInfo<ReadForm>& info) {
  return info.param == ReadForm::Chunked ? "Chunked" : "ByteAtATime";
}

INSTANTIATE_TEST_SUITE_P(ReadForms, BridgeTest,
                         ::testing::Values(ReadForm::Chunked, ReadForm::ByteAtATime), FormName);

TEST_P(BridgeTest, ReplyLineRules) {
  struct Case {
    std::string raw;
    std::string line;
  };
  const Case cases[] = {
      {"KELMA-DEVICE\r\n", "KELMA-DEVICE"},
      {"KELMA-DEVICE\n", "KELMA-DEVICE"},
      {"\n", ""},
      {"\r\n", ""},
      // Only the first carriage return goes.
      {"xy\rz\r\n", "xyz\r"},
      {"\r\r\n", "\r"},
      // Null bytes are never part of a reply.
      {std::string("KE\0LMA\0\r\n", 9), "KELMA"},
      {std::string("\0\0\n", 3), ""},
      // A carriage return does not end a line; the read then times out.
      {"KELMA\r", "TimeOut"},
      // Bytes then silence: time-out, and the bytes are lost.
      {"AB", "TimeOut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.raw));
    EXPECT_EQ(Ask("v;", c.raw), c.line);
  }
  // Nothing of the cut lines is left behind for the next read.
  EXPECT_EQ(Ask("v;", "next\n"), "next");
}

TEST_P(BridgeTest, TwoLinesThatArriveTogetherAreTwoReplies) {
  EXPECT_EQ(Ask("v;", "first\r\nsecond\n"), "first");
  EXPECT_EQ(link->Receive(), "second");
  EXPECT_EQ(link->Receive(), "TimeOut");
}

TEST_P(BridgeTest, SendWritesTheCommandBytesExactly) {
  for (const std::string command : {"v;", "USB;", "usb", "p80808080;", "a661AFFFF;", "x"}) {
    link->Send(command);
  }
  link->Send("y;");
  ASSERT_TRUE(controller.WaitForCommands(5));
  // "x" and "y;" reach the controller as one command: nothing is added behind a command.
  EXPECT_EQ(controller.Commands(), (std::vector<std::string>{"v;", "USB;",
                                                             "usb"
                                                             "p80808080;",
                                                             "a661AFFFF;", "xy;"}));
}

TEST_P(BridgeTest, UsbIsAnsweredByTheLinkUntilAnotherCommandIsSent) {
  link->Send("usb;");
  EXPECT_EQ(link->Receive(), "Find");
  EXPECT_EQ(link->Receive(), "Find");
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "KELMA-FW-1.4.0");
  EXPECT_EQ(controller.Commands(), std::vector<std::string>{"v;"});
}

TEST_P(BridgeTest, SendDoesNotDiscardAnUnreadLine) {
  controller.SendRaw("KELMA-BUTTON\r\n");
  link->Send("p80808080;");
  EXPECT_EQ(link->Receive(), "KELMA-BUTTON");
  EXPECT_EQ(link->Receive(), "KELMA-STATUS-15-EXT4-0000");
}

TEST_P(BridgeTest, OrdinaryCommandsWait500MsPerByte) {
  ControllerOptions options = controller.Options();
  options.delayFor["v;"] = milliseconds(1500);
  controller.SetOptions(options);
  const auto start = Clock::now();
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "TimeOut");
  const milliseconds waited = Since(start);
  EXPECT_GE(waited, milliseconds(450));
  EXPECT_LT(waited, milliseconds(1400));
}

TEST_P(BridgeTest, StartCommandWaitsLongerThan500MsForEachLine) {
  ControllerOptions options = controller.Options();
  options.startLineDelay = milliseconds(1200);
  controller.SetOptions(options);
  link->Send("c;");
  EXPECT_EQ(link->Receive(), "KELMA-RTO-START");
  EXPECT_EQ(link->Receive(), "KELMA-READY");
}

TEST_P(BridgeTest, SerialNumberQueryWaitsLongerThan500Ms) {
  ControllerOptions options = controller.Options();
  options.delayFor["key;"] = milliseconds(1200);
  controller.SetOptions(options);
  link->Send("key;");
  EXPECT_EQ(link->Receive(), "KELMA-SN-000001");
}

TEST_P(BridgeTest, TimeOutCountsForEachByteNotForTheLine) {
  ControllerOptions options = controller.Options();
  // Three bytes 300 ms apart: the line takes longer than 500 ms, no gap reaches it.
  options.byteGap = milliseconds(300);
  controller.SetOptions(options);
  EXPECT_EQ(Ask("v;", "AB\n"), "AB");
  // One gap of 700 ms: time-out, and the bytes so far are lost.
  options.byteGap = milliseconds(700);
  controller.SetOptions(options);
  EXPECT_EQ(Ask("v;", "CD\n"), "TimeOut");
  EXPECT_EQ(link->Receive(), "TimeOut");
}

TEST_P(BridgeTest, OverlongLineIsDroppedAndReadingResumesAtTheNextLine) {
  // 4096 bytes, line end included, is the longest line taken.
  const std::string longest = std::string(4094, 'x') + "\r\n";
  EXPECT_EQ(Ask("v;", longest), std::string(4094, 'x'));

  controller.QueueRawReply("v;", std::string(10000, 'y') + "\r\nKELMA-AFTER\r\n");
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "TimeOut");
  EXPECT_EQ(link->Receive(), "TimeOut");
  EXPECT_EQ(link->Receive(), "KELMA-AFTER");
}

TEST_P(BridgeTest, EndlessBytesWithoutLineFeedGiveTimeOutsAndNoGrowth) {
  controller.QueueRawReply("v;", std::string(20000, 'z'));
  link->Send("v;");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(link->Receive(), "TimeOut");
  }
  // The silence after the garbage ends it: the next line is read whole.
  EXPECT_EQ(Ask("v;", "KELMA-AFTER\n"), "KELMA-AFTER");
}

TEST_P(BridgeTest, HangUpGivesTimeOuts) {
  controller.HangUp();
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "TimeOut");
  EXPECT_EQ(link->Receive(), "TimeOut");
}

TEST_P(BridgeTest, LinesOfOneChunkAreKeptAcrossTheNextSend) {
  EXPECT_EQ(Ask("v;", "first\r\nsecond\r\nthird\n"), "first");
  // What came behind the first line is read before anything the next command brings.
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "second");
  EXPECT_EQ(link->Receive(), "third");
  EXPECT_EQ(link->Receive(), "KELMA-FW-1.4.0");
}

TEST_P(BridgeTest, LineInManyPiecesWithGapsJustUnderTheTimeOut) {
  // Six pieces 400 ms apart: no gap reaches the 500 ms of "v;", the line takes 2 s.
  controller.QueueRawReply("v;", "KELMA-");
  std::thread trickle([this] {
    for (const char* piece : {"STA", "TUS-1", "5", "-EXT4", "-0000\r", "\n"}) {
      std::this_thread::sleep_for(milliseconds(400));
      controller.SendRaw(piece);
    }
  });
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "KELMA-STATUS-15-EXT4-0000");
  trickle.join();
}

TEST_P(BridgeTest, PartialLineBehindAWholeOneThenSilence) {
  EXPECT_EQ(Ask("v;", "one\r\nKELMA-PA"), "one");
  EXPECT_EQ(link->Receive(), "TimeOut");
  // Nothing of the cut line is left for the next read.
  EXPECT_EQ(Ask("v;", "next\n"), "next");
}

TEST_P(BridgeTest, PurgeDiscardsALineReadAheadOfTheCaller) {
  ControllerSim other;
  const auto port = OpenSerialPort(other.PortName(), false);
  ASSERT_TRUE(port->opened);
  other.QueueRawReply("v;", "first\r\nstale\r\n");
  port->Write("v;");
  EXPECT_EQ(port->ReadLine(), "first");
  // "stale" came with "first": it waits in the driver or in the port's own buffer.
  port->PurgeReceived();
  port->Write("v;");
  EXPECT_EQ(port->ReadLine(), "KELMA-FW-1.4.0");
}

class UnconnectedBridgeTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
};

TEST_F(UnconnectedBridgeTest, WithoutPortOnlyUsbIsAnswered) {
  ControllerOptions options;
  options.silent = true;
  ControllerSim silent(options);
  DeviceBridge link(CountingPortList{{silent.PortName()}}.Source(folder.folder()));
  EXPECT_EQ(link.Receive(), "TimeOut");
  link.Send("usb;");
  link.Send("v;");
  EXPECT_EQ(link.Receive(), "Find");
  EXPECT_EQ(silent.Commands(), std::vector<std::string>{"d;"});
}

}  // namespace
}  // namespace KELMASDK

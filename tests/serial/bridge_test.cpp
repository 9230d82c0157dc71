#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "platform/stop_signal.h"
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

// How the simulated controller hands its replies over: at once (a pseudo-terminal), byte by
// byte at 115200 baud, as a real serial line delivers them, or in pieces of 12 bytes at the same
// rate, as a USB serial adapter hands them on.
enum class Delivery { Instant, BytePaced, Pieces };

struct LinkCase {
  ReadForm form;
  Delivery delivery;
};

// A link connected to a simulated controller; each test scripts the replies it needs. Every
// case runs with chunked reads and with the byte-at-a-time form (the two must not differ), each
// with the replies arriving at once, at line speed and in pieces.
class BridgeTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    Debug::ClearBackLog();
    SetSerialReadForm(GetParam().form);
    if (GetParam().delivery != Delivery::Instant) {
      const bool bytes = GetParam().delivery == Delivery::BytePaced;
      ControllerOptions options = controller.Options();
      options.pieceBytes = bytes ? 1 : 12;
      options.pieceInterval = std::chrono::nanoseconds(bytes ? 86'806 : 1'041'667);
      controller.SetOptions(options);
    }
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

std::string CaseName(const ::testing::TestParamInfo<LinkCase>& info) {
  const Delivery delivery = info.param.delivery;
  return std::string(info.param.form == ReadForm::Chunked ? "Chunked" : "ByteAtATime") +
         (delivery == Delivery::Instant     ? "Instant"
          : delivery == Delivery::BytePaced ? "BytePaced"
                                            : "Pieces");
}

INSTANTIATE_TEST_SUITE_P(ReadForms, BridgeTest,
                         ::testing::Values(LinkCase{ReadForm::Chunked, Delivery::Instant},
                                           LinkCase{ReadForm::ByteAtATime, Delivery::Instant},
                                           LinkCase{ReadForm::Chunked, Delivery::BytePaced},
                                           LinkCase{ReadForm::ByteAtATime, Delivery::BytePaced},
                                           LinkCase{ReadForm::Chunked, Delivery::Pieces},
                                           LinkCase{ReadForm::ByteAtATime, Delivery::Pieces}),
                         CaseName);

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

TEST_P(BridgeTest, LineSplitAcrossALongGap) {
  ControllerOptions options = controller.Options();
  // Half a line, 300 ms of silence, the rest: under the 500 ms of "v;", one line.
  options.splitGap = milliseconds(300);
  controller.SetOptions(options);
  EXPECT_EQ(Ask("v;", "KELMA-STATUS-15-EXT4-0000\r\n"), "KELMA-STATUS-15-EXT4-0000");
  // The same line again, now that the link expects its length.
  EXPECT_EQ(Ask("v;", "KELMA-STATUS-15-EXT4-0000\r\n"), "KELMA-STATUS-15-EXT4-0000");
  // 490 ms, just under the time-out: still one line.
  options.splitGap = milliseconds(490);
  controller.SetOptions(options);
  EXPECT_EQ(Ask("v;", "KELMA-STATUS-15-EXT4-0000\r\n"), "KELMA-STATUS-15-EXT4-0000");
  // 700 ms of silence: time-out, the first half is lost and the second half ends in a line
  // feed: it is a line of its own.
  options.splitGap = milliseconds(700);
  controller.SetOptions(options);
  EXPECT_EQ(Ask("v;", "KELMA-STATUS-15-EXT4-0000\r\n"), "TimeOut");
  EXPECT_EQ(link->Receive(), "15-EXT4-0000");
}

TEST_P(BridgeTest, ShorterAndLongerLinesThanTheLastOneOfTheirCommand) {
  // The link learns the length of a command's reply; lines of other lengths still come whole.
  for (const char* reply :
       {"KELMA-STATUS-15-EXT4-0000\r\n", "KELMA-BUTTON\r\n",
        "KELMA-STATUS-15-EXT4-0000-AND-MORE-BYTES\r\n", "x\n", "KELMA-STATUS-15-EXT4-0000\r\n"}) {
    SCOPED_TRACE(reply);
    std::string line = reply;
    line.erase(line.find_first_of("\r\n"));
    EXPECT_EQ(Ask("p80808080;", reply), line);
  }
  // A short line behind the status line, then a status line.
  controller.QueueRawReply("p80808080;", "KELMA-STATUS-15-EXT4-0000\r\nKELMA-BUTTON\r\n");
  link->Send("p80808080;");
  EXPECT_EQ(link->Receive(), "KELMA-STATUS-15-EXT4-0000");
  EXPECT_EQ(link->Receive(), "KELMA-BUTTON");
  EXPECT_EQ(Ask("p80808080;", "KELMA-STATUS-15-EXT4-0000\r\n"), "KELMA-STATUS-15-EXT4-0000");
}

// A status line behind long lines (1500 bytes, 4 KiB) is read as it comes, not slept for as long
// as the long line took: a length learned from one long line would hold the next read back for
// a read slice (100 ms) or more. The bound is far above a line's own time and far below that.
TEST_P(BridgeTest, LongLinesBetweenStatusLinesDoNotHoldTheNextOneBack) {
  const std::string status = "KELMA-STATUS-15-EXT4-0000";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Ask("p80808080;", status + "\r\n"), status);
  }
  for (const std::size_t length : {std::size_t{1500}, std::size_t{4094}, std::size_t{1500}}) {
    SCOPED_TRACE(length);
    const std::string garbage(length, 'g');
    EXPECT_EQ(Ask("p80808080;", garbage + "\r\n"), garbage);
    const auto start = Clock::now();
    EXPECT_EQ(Ask("p80808080;", status + "\r\n"), status);
    EXPECT_LT(Since(start), milliseconds(40));
  }
}

// A hang-up while a long line is half there ends the read as it happens: the sleep through the
// expected line watches the port for a hang-up, not only the clock (a blind sleep would see it
// when the line was due, a read slice later).
TEST_P(BridgeTest, HangUpInTheMiddleOfALineEndsTheReadAtOnce) {
  const std::string longLine(1500, 'l');
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Ask("v;", longLine + "\n"), longLine);
  }
  controller.QueueRawReply("v;", std::string(600, 'h'));
  std::atomic<int64_t> hungUpNs{0};
  std::thread unplug([&] {
    controller.WaitForCommand("v;");
    std::this_thread::sleep_for(milliseconds(30));
    controller.HangUp();
    hungUpNs = Clock::now().time_since_epoch().count();
  });
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "TimeOut");
  const int64_t endedNs = Clock::now().time_since_epoch().count();
  unplug.join();
  EXPECT_LT(endedNs - hungUpNs.load(), int64_t{40'000'000});
}

// Single bytes with random gaps up to just under the time-out: every gap is under 500 ms, so
// the line comes whole, with its bytes as sent.
TEST_P(BridgeTest, SingleBytesWithRandomGapsUpToTheTimeOut) {
  const std::string line = "KELMA-STATUS-15-EXT4-0000\r\n";
  const std::string expected = "KELMA-STATUS-15-EXT4-0000";
  // Teach the length first, so that the paced read sleeps through the expected line.
  EXPECT_EQ(Ask("p80808080;", line), expected);
  EXPECT_EQ(Ask("p80808080;", line), expected);
  controller.QueueRawReply("p80808080;", line.substr(0, 1));
  std::thread trickle([&] {
    controller.WaitForCommand("p80808080;");
    uint32_t seed = 12345;
    for (std::size_t at = 1; at < line.size(); ++at) {
      seed = seed * 1103515245u + 12345u;
      // 0 to 440 ms, most gaps short, a few near the time-out.
      const int gapMs = (seed >> 16) % 8 == 0 ? 400 + static_cast<int>((seed >> 8) % 41)
                                              : static_cast<int>((seed >> 8) % 30);
      std::this_thread::sleep_for(milliseconds(gapMs));
      controller.SendRaw(line.substr(at, 1));
    }
  });
  link->Send("p80808080;");
  EXPECT_EQ(link->Receive(), expected);
  trickle.join();
  EXPECT_EQ(Ask("p80808080;", line), expected);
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

TEST_P(BridgeTest, NullBytesEvery50MsAreNoArrivals) {
  // From "v;" on, a null byte every 50 ms and nothing else: the read times out as if silent.
  ControllerOptions options = controller.Options();
  options.endless.after = {"v;"};
  options.endless.bytes = std::string(1, '\0');
  options.endless.every = milliseconds(50);
  controller.SetOptions(options);
  const auto start = Clock::now();
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "TimeOut");
  const milliseconds waited = Since(start);
  EXPECT_GE(waited, milliseconds(450));
  EXPECT_LT(waited, milliseconds(1400));
  // A stop request ends the next read within its grace, null bytes or not.
  std::atomic<bool> stop{true};
  link->EndReadsOn(stop);
  const auto stopping = Clock::now();
  EXPECT_EQ(link->Receive(), "TimeOut");
  EXPECT_LT(Since(stopping), milliseconds(1400));
}

// A stop ends a read of a silent controller one grace after the stop itself, whatever the phase
// of the read's own waits: the stop signal wakes the wait on the port at once. (Seen only at the
// next of the read's 100 ms waits, the end came up to 100 ms later; the phases below are 30 to
// 50 ms past one.)
TEST_P(BridgeTest, AStopSignalledDuringASilentReadEndsItOneGraceLater) {
  link.reset();
  ControllerOptions options = controller.Options();
  options.silentFor = {"c;"};
  controller.SetOptions(options);
  for (const int phaseMs : {130, 240, 350}) {
    const auto port = OpenSerialPort(controller.PortName(), false);
    ASSERT_TRUE(port->opened);
    std::atomic<bool> stop{false};
    platform::StopSignal signal;
    port->EndReadsOn(stop, &signal);
    port->SetTimeouts(kLongReplyTimeoutMs);
    port->Write("c;");
    Clock::time_point stopped;
    std::thread closer([&] {
      std::this_thread::sleep_for(milliseconds(phaseMs));
      stopped = Clock::now();
      stop.store(true);
      signal.Raise();
    });
    // Without the stop this read waits 15 s.
    EXPECT_EQ(port->ReadLine(), "TimeOut");
    const auto ended = Clock::now();
    closer.join();
    const auto after = std::chrono::duration_cast<milliseconds>(ended - stopped);
    EXPECT_GE(after, milliseconds(kStopGraceNs / 1'000'000 - 1)) << "phase " << phaseMs;
    EXPECT_LT(after, milliseconds(kStopGraceNs / 1'000'000 + 30)) << "phase " << phaseMs;
  }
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

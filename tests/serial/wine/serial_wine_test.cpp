// The Windows side of the serial link, under Wine, against simulated controllers on COM ports
// that run-with-controllers.sh sets up (the environment names them).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kelma.h"
#include "platform/utf8.h"
#include "serial/device_bridge.h"
#include "serial/port_discovery.h"
#include "serial/serial_port.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"

namespace KELMASDK {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string EnvPort(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

// The library's paths are UTF-8; the test opens them by their wide names, as the library does.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(KELMASDK::platform::FromUtf8(path).c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(KELMASDK::platform::FromUtf8(path).c_str(),
                     std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::string Backlog() { return test_support::BacklogText(); }

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class WineSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = EnvPort("KELMA_TEST_PORT");
    silentPort = EnvPort("KELMA_TEST_SILENT_PORT");
    registryPort = EnvPort("KELMA_TEST_REGISTRY_PORT");
    // One hanging-up controller for each reading form: "COM6,COM8".
    const std::string hangUpPorts = EnvPort("KELMA_TEST_HANG_UP_PORTS");
    if (const std::size_t comma = hangUpPorts.find(','); comma != std::string::npos) {
      hangUpPortFor[0] = hangUpPorts.substr(0, comma);
      hangUpPortFor[1] = hangUpPorts.substr(comma + 1);
    }
    if (port.empty() || silentPort.empty() || registryPort.empty()) {
      GTEST_SKIP() << "run through run-with-controllers.sh";
    }
    Debug::ClearBackLog();
    // A folder of its own for the tests that inject their port list, empty at the start.
    ASSERT_TRUE(scratch.ok());
    injectedFolder = scratch.folder();
    rememberedFile = GetPortFileFolder() + "kelma_default_comport.txt";
  }

  DiscoverySource Injected(std::vector<std::string> ports) const {
    return DiscoverySource{[ports] { return ports; }, injectedFolder};
  }

  std::unique_ptr<DeviceBridge> Connected() const {
    auto link = std::make_unique<DeviceBridge>(Injected({port}));
    EXPECT_EQ(link->GetDeviceName(), "KELMA-DEVICE");
    return link;
  }

  std::string port;
  std::string silentPort;
  std::string registryPort;
  std::string hangUpPortFor[2];
  test_support::PrivateFolder scratch{"kelma-serial"};
  std::string injectedFolder;
  std::string rememberedFile;
};

TEST_F(WineSerialTest, OpensConfiguresAndClosesThePort) {
  {
    const auto opened = OpenSerialPort(port, true);
    EXPECT_TRUE(opened->opened);
  }
  // Closed with its record: it opens again.
  EXPECT_TRUE(OpenSerialPort(port, true)->opened);
  EXPECT_EQ(Backlog(), "");
}

TEST_F(WineSerialTest, PortThatCannotBeOpenedLogsItsLineWhenAsked) {
  EXPECT_FALSE(OpenSerialPort("COM5", false)->opened);
  EXPECT_EQ(Backlog(), "");
  EXPECT_FALSE(OpenSerialPort("COM5", true)->opened);
  EXPECT_EQ(Backlog(), "[COM5] is COM currently used. \n");
}

// The line rules hold alike for chunked reads and for the byte-at-a-time form.
class WineReadFormTest : public WineSerialTest, public ::testing::WithParamInterface<ReadForm> {
 protected:
  void SetUp() override {
    WineSerialTest::SetUp();
    SetSerialReadForm(GetParam());
  }
  void TearDown() override { SetSerialReadForm(ReadForm::Chunked); }
};

std::string FormName(const ::testing::TestParamInfo<ReadForm>& info) {
  return info.param == ReadForm::Chunked ? "Chunked" : "ByteAtATime";
}

INSTANTIATE_TEST_SUITE_P(ReadForms, WineReadFormTest,
                         ::testing::Values(ReadForm::Chunked, ReadForm::ByteAtATime), FormName);

TEST_P(WineReadFormTest, ReplyLineRules) {
  const auto link = Connected();
  struct Case {
    const char* command;
    std::string line;
  };
  const Case cases[] = {
      {"r-crlf;", "KELMA-DEVICE"}, {"r-lf;", "ABC"},      {"r-cr;", "xyz\r"}, {"r-empty;", ""},
      {"r-null;", "KELMA"},        {"r-cut;", "TimeOut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    link->Send(c.command);
    EXPECT_EQ(link->Receive(), c.line);
  }
  link->Send("r-two;");
  EXPECT_EQ(link->Receive(), "first");
  EXPECT_EQ(link->Receive(), "second");

  // 5000 bytes without a line feed: the first 4096 are dropped as one "TimeOut"; the next read
  // discards the rest of that line and returns the line behind it.
  link->Send("r-long;");
  EXPECT_EQ(link->Receive(), "TimeOut");
  EXPECT_EQ(link->Receive(), "AFTER");
}

TEST_F(WineSerialTest, UsbIsAnsweredByTheLinkAndVersionByThePort) {
  const auto link = Connected();
  link->Send("usb;");
  EXPECT_EQ(link->Receive(), "Find");
  EXPECT_EQ(link->Receive(), "Find");
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "KELMA-FW-1.4.0");
}

TEST_P(WineReadFormTest, OrdinaryCommandsWait500MsAndStartCommandsLonger) {
  const auto link = Connected();
  auto start = Clock::now();
  link->Send("r-late;");
  EXPECT_EQ(link->Receive(), "TimeOut");
  const milliseconds waited = Since(start);
  EXPECT_GE(waited, milliseconds(400));
  EXPECT_LT(waited, milliseconds(1150));
  // The late reply is read by later reads of the same command's time-out.
  std::string late = link->Receive();
  for (int i = 0; i < 10 && late == "TimeOut"; ++i) {
    late = link->Receive();
  }
  EXPECT_EQ(late, "late");

  // Each start line and the serial number come 1.2 s late, within the 15 s of these commands.
  link->Send("c;");
  EXPECT_EQ(link->Receive(), "KELMA-RTO-START");
  EXPECT_EQ(link->Receive(), "KELMA-READY");
  link->Send("key;");
  EXPECT_EQ(link->Receive(), "KELMA-SN-000001");
}

TEST_P(WineReadFormTest, LinesOfOneChunkAreKeptAcrossTheNextSend) {
  const auto link = Connected();
  link->Send("r-three;");
  EXPECT_EQ(link->Receive(), "first");
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "second");
  EXPECT_EQ(link->Receive(), "third");
  EXPECT_EQ(link->Receive(), "KELMA-FW-1.4.0");
}

TEST_P(WineReadFormTest, LineInPiecesWithGapsJustUnderTheTimeOut) {
  const auto link = Connected();
  // One byte every 400 ms: no gap reaches the 500 ms of an ordinary command.
  const auto start = Clock::now();
  link->Send("r-trickle;");
  EXPECT_EQ(link->Receive(), "ABCD");
  EXPECT_GE(Since(start), milliseconds(1500));
}

TEST_P(WineReadFormTest, PartialLineBehindAWholeOneThenSilence) {
  const auto link = Connected();
  link->Send("r-part;");
  EXPECT_EQ(link->Receive(), "one");
  EXPECT_EQ(link->Receive(), "TimeOut");
  link->Send("v;");
  EXPECT_EQ(link->Receive(), "KELMA-FW-1.4.0");
}

TEST_P(WineReadFormTest, PurgeDiscardsALineReadAheadOfTheCaller) {
  const auto opened = OpenSerialPort(port, false);
  ASSERT_TRUE(opened->opened);
  opened->Write("r-two;");
  EXPECT_EQ(opened->ReadLine(), "first");
  // "second" came with "first": it waits in the driver or in the port's own buffer.
  opened->PurgeReceived();
  opened->Write("v;");
  EXPECT_EQ(opened->ReadLine(), "KELMA-FW-1.4.0");
}

TEST_P(WineReadFormTest, HangUpDuringTheStartCommand) {
  const std::string& hangUpPort = hangUpPortFor[GetParam() == ReadForm::Chunked ? 0 : 1];
  if (hangUpPort.empty()) {
    GTEST_SKIP() << "no hanging-up controller";
  }
  DeviceBridge link(Injected({hangUpPort}));
  ASSERT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
  // The controller closes its end when "c;" arrives: seen within the slice of a read, not
  // after the 15 s that "c;" may wait.
  const auto start = Clock::now();
  link.Send("c;");
  EXPECT_EQ(link.Receive(), "TimeOut");
  EXPECT_LT(Since(start), milliseconds(1500));
  EXPECT_EQ(link.Receive(), "TimeOut");
  EXPECT_LT(Since(start), milliseconds(3000));
}

TEST_F(WineSerialTest, StopRequestEndsALongWaitWithinASecond) {
  const auto silent = OpenSerialPort(silentPort, false);
  ASSERT_TRUE(silent->opened);
  std::atomic<bool> stop{false};
  silent->EndReadsOn(stop);
  silent->SetTimeouts(kLongReplyTimeoutMs);
  const auto start = Clock::now();
  std::thread closer([&stop] {
    std::this_thread::sleep_for(milliseconds(100));
    stop.store(true);
  });
  // Without the stop this read waits 15 s.
  EXPECT_EQ(silent->ReadLine(), "TimeOut");
  closer.join();
  EXPECT_LT(Since(start), milliseconds(2000));
}

TEST_F(WineSerialTest, InjectedCandidatesAreProbedInOrder) {
  DeviceBridge link(Injected({"COM5", silentPort, port}));
  EXPECT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(Backlog(), "[COM5] is COM currently used. \n");
  const std::string expected(port.begin(), port.end());
  EXPECT_EQ(ReadFileBytes(injectedFolder + "kelma_default_comport.txt"), expected);
}

TEST_F(WineSerialTest, NoCandidatesGiveNotFind) {
  DeviceBridge link(Injected({}));
  link.Send("usb;");
  EXPECT_EQ(link.Receive(), "NotFind");
}

TEST_F(WineSerialTest, TemporaryFolderIsGetTempPathWithTravenor) {
  const std::string temp = GetTempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_EQ(GetPortFileFolder(), temp + "Travenor\\");
}

TEST_F(WineSerialTest, RegistryListLeadsToTheControllerWhichIsRemembered) {
  const std::vector<std::string> ports = ListSerialPorts();
  ASSERT_FALSE(ports.empty());
  EXPECT_EQ(ports.front(), registryPort);

  _wremove(KELMASDK::platform::FromUtf8(rememberedFile).c_str());
  DeviceBridge link;
  EXPECT_EQ(link.GetDeviceName(), "KELMA6-DEVICE");
  const std::string expected(registryPort.begin(), registryPort.end());
  EXPECT_EQ(ReadFileBytes(rememberedFile), expected);
}

TEST_F(WineSerialTest, RememberedPortAnswersFirst) {
  const std::string remembered(port.begin(), port.end());
  WriteDefaultPort(rememberedFile, port);
  ASSERT_EQ(ReadFileBytes(rememberedFile), remembered);
  DeviceBridge link;
  EXPECT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(ReadFileBytes(rememberedFile), remembered);
  EXPECT_EQ(Backlog(), "");
}

TEST_F(WineSerialTest, RememberedNameWithALineEndFailsSilently) {
  const std::string remembered(port.begin(), port.end());
  WriteFileBytes(rememberedFile, remembered + "\r\n");
  DeviceBridge link;
  // Found through the registry instead, and remembered.
  EXPECT_EQ(link.GetDeviceName(), "KELMA6-DEVICE");
  EXPECT_EQ(Backlog(), "");
  const std::string expected(registryPort.begin(), registryPort.end());
  EXPECT_EQ(ReadFileBytes(rememberedFile), expected);
}

}  // namespace
}  // namespace KELMASDK

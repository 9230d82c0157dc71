#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "controller_sim.h"
#include "serial/device_bridge.h"
#include "serial_test_support.h"

namespace KELMASDK {
namespace {

using sim::ControllerOptions;
using sim::ControllerSim;
using testing::BacklogText;
using testing::CountingPortList;
using testing::Narrow;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

const char* const kPortFile = "/kelma_default_comport.txt";

ControllerOptions Silent() {
  ControllerOptions options;
  options.silent = true;
  return options;
}

std::string UsbReply(DeviceBridge& link) {
  link.Send("usb;");
  return link.Receive();
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override { Debug::ClearBackLog(); }

  std::string PortFile() const { return folder.path() + kPortFile; }

  ScratchFolder folder;
};

TEST_F(DiscoveryTest, RememberedPortAnswersFirstAndTheListIsNotRead) {
  ControllerSim controller;
  ControllerSim other;
  const std::string remembered = Narrow(controller.PortName());
  WriteBytes(PortFile(), remembered);
  CountingPortList list{{other.PortName()}};

  DeviceBridge link(list.Source(folder.folder()));

  EXPECT_EQ(*list.calls, 0);
  EXPECT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(controller.Commands(), std::vector<std::string>{"d;"});
  EXPECT_EQ(other.CommandCount(), 0U);
  EXPECT_EQ(BacklogText(), "");
  EXPECT_EQ(ReadBytes(PortFile()), remembered);
  EXPECT_EQ(UsbReply(link), "Find");
}

TEST_F(DiscoveryTest, RememberedNameWithALineEndFailsSilentlyAndTheListIsProbed) {
  ControllerSim controller;
  WriteBytes(PortFile(), Narrow(controller.PortName()) + "\n");
  CountingPortList list{{controller.PortName()}};

  DeviceBridge link(list.Source(folder.folder()));

  EXPECT_EQ(*list.calls, 1);
  EXPECT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(BacklogText(), "");
  // Found through the list: remembered again, the name's bytes only.
  EXPECT_EQ(ReadBytes(PortFile()), Narrow(controller.PortName()));
}

TEST_F(DiscoveryTest, FirstCandidateSilentSecondAnswersAndIsRemembered) {
  ControllerSim silent(Silent());
  ControllerSim controller;
  CountingPortList list{{silent.PortName(), controller.PortName()}};

  DeviceBridge link(list.Source(folder.folder()));

  EXPECT_EQ(silent.Commands(), std::vector<std::string>{"d;"});
  EXPECT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(ReadBytes(PortFile()), Narrow(controller.PortName()));
  EXPECT_EQ(BacklogText(), "");
  // The silent port was closed again; the answering one stays held by the link.
  EXPECT_TRUE(OpenSerialPort(silent.PortName(), false)->opened);
  EXPECT_FALSE(OpenSerialPort(controller.PortName(), false)->opened);
}

TEST_F(DiscoveryTest, RememberedPortThatFailsIsFoundAgainInTheList) {
  ControllerSim controller;
  ControllerSim silent(Silent());
  WriteBytes(PortFile(), Narrow(silent.PortName()));
  CountingPortList list{{silent.PortName(), controller.PortName()}};

  DeviceBridge link(list.Source(folder.folder()));

  EXPECT_EQ(silent.Commands(), (std::vector<std::string>{"d;", "d;"}));
  EXPECT_EQ(ReadBytes(PortFile()), Narrow(controller.PortName()));
}

TEST_F(DiscoveryTest, IdentificationLinesThatCountAsTheController) {
  struct Case {
    std::string reply;
    bool accepted;
    std::string deviceName;
  };
  const Case cases[] = {
      {"KELMA6-DEVICE\r\n", true, "KELMA6-DEVICE"},
      {"xx KELMA yy\n", true, "xx KELMA yy"},
      {"KELMA-DEVICE \r\n", true, "KELMA-DEVICE "},
      {"kelma-device\r\n", false, ""},
      {"\r\n", false, ""},
      {"KELMA-DEV", false, ""},  // no line feed: the read times out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ControllerOptions options;
    options.rawReplies["d;"] = {c.reply};
    ControllerSim controller(options);
    ScratchFolder own;
    DeviceBridge link(CountingPortList{{controller.PortName()}}.Source(own.folder()));
    EXPECT_EQ(link.GetDeviceName(), c.deviceName);
    EXPECT_EQ(OpenSerialPort(controller.PortName(), false)->opened, !c.accepted);
  }
}

TEST_F(DiscoveryTest, UsbAnswerInTheThreeConditions) {
  {
    ControllerSim controller;
    DeviceBridge connected(CountingPortList{{controller.PortName()}}.Source(folder.folder()));
    EXPECT_EQ(UsbReply(connected), "Find");
    EXPECT_EQ(connected.Receive(), "Find");
  }
  ScratchFolder empty;
  {
    ControllerSim silent(Silent());
    DeviceBridge noneAnswered(CountingPortList{{silent.PortName()}}.Source(empty.folder()));
    EXPECT_EQ(UsbReply(noneAnswered), "Find");
    EXPECT_EQ(noneAnswered.GetDeviceName(), "");
  }
  DeviceBridge noPorts(CountingPortList{}.Source(empty.folder()));
  EXPECT_EQ(UsbReply(noPorts), "NotFind");
  EXPECT_EQ(noPorts.Receive(), "NotFind");
}

TEST_F(DiscoveryTest, PortHeldByAnotherOpenerIsRefusedAndLogged) {
  ControllerSim held;
  ControllerSim controller;
  const auto holder = OpenSerialPort(held.PortName(), false);
  ASSERT_TRUE(holder->opened);

  DeviceBridge link(
      CountingPortList{{held.PortName(), controller.PortName()}}.Source(folder.folder()));

  EXPECT_EQ(BacklogText(), "[" + Narrow(held.PortName()) + "] is COM currently used. \n");
  EXPECT_EQ(held.CommandCount(), 0U);
  EXPECT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
}

TEST_F(DiscoveryTest, RememberedPortThatCannotBeOpenedLogsNothing) {
  ControllerSim held;
  const auto holder = OpenSerialPort(held.PortName(), false);
  WriteBytes(PortFile(), Narrow(held.PortName()));

  DeviceBridge link(CountingPortList{{"ttyKELMA-NONE"}}.Source(folder.folder()));

  EXPECT_EQ(BacklogText(), "[ttyKELMA-NONE] is COM currently used. \n");
  EXPECT_EQ(UsbReply(link), "Find");
  EXPECT_EQ(link.GetDeviceName(), "");
}

TEST_F(DiscoveryTest, EmptyOrUnreadableCandidateNamesAreLoggedWithTheirName) {
  DeviceBridge link(CountingPortList{{"", "pts/\u00e9"}}.Source(folder.folder()));
  EXPECT_EQ(BacklogText(), "[] is COM currently used. \n[pts/\xc3\xa9] is COM currently used. \n");
}

TEST_F(DiscoveryTest, RememberedNamesThatAreNoSerialDeviceOpenNothing) {
  const std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteBytes(folder.path() + "/plain", "d;");
  // Paths below /dev: a character device that is no terminal, a FIFO, a file, a folder.
  for (const std::string& name : {std::string("null"), ".." + fifo, ".." + folder.path() + "/plain",
                                  std::string("pts"), std::string("")}) {
    SCOPED_TRACE(name);
    Debug::ClearBackLog();
    WriteBytes(PortFile(), name);
    DeviceBridge link(CountingPortList{}.Source(folder.folder()));
    EXPECT_EQ(BacklogText(), "");
    EXPECT_EQ(UsbReply(link), "NotFind");
    EXPECT_FALSE(OpenSerialPort(std::string(name.begin(), name.end()), false)->opened);
  }
}

TEST(PortListTest, ListsSerialDevicesSortedWithNamesBelowDev) {
  const std::vector<std::string> ports = ListSerialPorts();
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  for (const std::string& port : ports) {
    const std::string name = Narrow(port);
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(stat(("/dev/" + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // Virtual terminals and pseudo-terminals are no serial ports.
    EXPECT_NE(name.rfind("pts", 0), 0U);
    EXPECT_NE(name, "tty");
    EXPECT_NE(name, "console");
  }
}

}  // namespace
}  // namespace KELMASDK

// The simulator's own behaviour that other tests rely on, seen through the serial link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "serial/device_bridge.h"
#include "serial_test_support.h"

namespace KELMASDK {
namespace {

using sim::ControllerOptions;
using sim::ControllerSim;

class ControllerSimTest : public ::testing::Test {
 protected:
  std::unique_ptr<DeviceBridge> Connect(ControllerSim& controller) {
    return std::make_unique<DeviceBridge>(
        testing::CountingPortList{{controller.PortName()}}.Source(folder.folder()));
  }
  std::string Ask(DeviceBridge& link, const std::string& command) {
    link.Send(command);
    return link.Receive();
  }

  testing::ScratchFolder folder;
};

TEST_F(ControllerSimTest, AnswersTheProtocolCommands) {
  ControllerSim controller;
  auto link = Connect(controller);
  ASSERT_EQ(link->GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(Ask(*link, "v;"), "KELMA-FW-1.4.0");
  EXPECT_EQ(Ask(*link, "c;"), "KELMA-RTO-START");
  EXPECT_EQ(link->Receive(), "KELMA-READY");
  EXPECT_EQ(Ask(*link, "key;"), "KELMA-SN-000001");
  EXPECT_EQ(Ask(*link, "a661AFFFF;"), "KELMA-STATUS-15-EXT4-0000");
  EXPECT_EQ(Ask(*link, "pFF000080;"), "KELMA-STATUS-15-EXT4-0000");
  EXPECT_EQ(Ask(*link, "p000000000000;"), "KELMA-STATUS-15-EXT4-0000");
  controller.SetStatus(0, "0005");
  EXPECT_EQ(Ask(*link, "p80808080;"), "KELMA-STATUS-00-EXT4-0005");
  // Not motion commands: no status line.
  EXPECT_EQ(Ask(*link, "p8080808;"), "TimeOut");
  EXPECT_EQ(Ask(*link, "aXX1AFFFF;"), "TimeOut");
  EXPECT_EQ(controller.Commands(),
            (std::vector<std::string>{"d;", "v;", "c;", "key;", "a661AFFFF;", "pFF000080;",
                                      "p000000000000;", "p80808080;", "p8080808;", "aXX1AFFFF;"}));
}

TEST_F(ControllerSimTest, ScriptedStartRepliesComeFirstThenTheNormalOnes) {
  ControllerOptions options;
  options.rawReplies["c;"] = {"ECAN-ERROR\r\n", "KELMA-RTO-START\r\n"};
  options.silentFor = {"a"};
  options.lineEnd = "\n";
  ControllerSim controller(options);
  auto link = Connect(controller);
  EXPECT_EQ(Ask(*link, "c;"), "ECAN-ERROR");
  EXPECT_EQ(Ask(*link, "c;"), "KELMA-RTO-START");
  // Nothing followed the scripted line: the next line is the version's.
  EXPECT_EQ(Ask(*link, "v;"), "KELMA-FW-1.4.0");
  EXPECT_EQ(Ask(*link, "c;"), "KELMA-RTO-START");
  EXPECT_EQ(link->Receive(), "KELMA-READY");
  EXPECT_EQ(Ask(*link, "a661AFFFF;"), "TimeOut");
  EXPECT_EQ(Ask(*link, "p80808080;"), "KELMA-STATUS-15-EXT4-0000");
}

TEST_F(ControllerSimTest, HangsUpAfterTheGivenCommand) {
  ControllerOptions options;
  options.hangUpAfter = 2;
  ControllerSim controller(options);
  auto link = Connect(controller);
  ASSERT_EQ(link->GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(Ask(*link, "v;"), "TimeOut");
  EXPECT_TRUE(controller.HungUp());
  EXPECT_TRUE(controller.WaitForCommand("v;"));
  EXPECT_FALSE(controller.WaitForCommands(3, std::chrono::milliseconds(50)));
}

TEST_F(ControllerSimTest, ComesBackOnANewTerminalAfterAnUnplug) {
  ControllerSim controller;
  const std::string linkPath = folder.path() + "/com9";
  ASSERT_TRUE(controller.LinkTo(linkPath));
  auto link = Connect(controller);
  ASSERT_EQ(link->GetDeviceName(), "KELMA-DEVICE");
  controller.HangUp();
  EXPECT_EQ(Ask(*link, "v;"), "TimeOut");
  link.reset();

  const std::string path = controller.Replug();
  EXPECT_EQ(controller.Plugs(), 2U);
  EXPECT_EQ(path, controller.SlavePath());
  EXPECT_FALSE(controller.HungUp());
  EXPECT_EQ(std::filesystem::read_symlink(linkPath).string(), path);
  link = Connect(controller);
  ASSERT_EQ(link->GetDeviceName(), "KELMA-DEVICE");
  EXPECT_EQ(Ask(*link, "v;"), "KELMA-FW-1.4.0");
  // The record runs on across the plugs; "v;" went nowhere the first time.
  EXPECT_EQ(controller.Commands(), (std::vector<std::string>{"d;", "d;", "v;"}));
}

// A name remembered before a replug must not lead to another program's terminal (a test
// running beside this one): the pseudo-terminals made after the replugs get other names.
TEST_F(ControllerSimTest, TheNamesOfItsUnpluggedTerminalsAreGivenToNoOtherTerminal) {
  ControllerSim controller;
  std::set<std::string> unplugged;
  for (int plug = 0; plug < 3; ++plug) {
    unplugged.insert(controller.SlavePath());
    controller.Replug();
  }
  std::vector<int> others;
  for (int i = 0; i < 3; ++i) {
    const int other = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    others.push_back(other);
    char name[128];
    ASSERT_EQ(ptsname_r(other, name, sizeof(name)), 0);
    EXPECT_EQ(unplugged.count(name), 0U) << name;
  }
  for (const int other : others) {
    close(other);
  }
}

TEST_F(ControllerSimTest, HangsUpMidStartUpAndComesBackByItselfEveryTime) {
  ControllerOptions options;
  options.hangUpAfter = 3;  // "d;", "v;", then "c;" pulls the cable
  options.replugAfter = std::chrono::milliseconds(0);
  options.portFile = folder.path() + "/port.txt";
  ControllerSim controller(options);
  for (std::size_t plug = 1; plug <= 3; ++plug) {
    ASSERT_TRUE(controller.WaitForPlugs(plug));
    std::ifstream file(options.portFile, std::ios::binary);
    const std::string named((std::istreambuf_iterator<char>(file)), {});
    const std::string port = controller.PortName();
    EXPECT_EQ(named, std::string(port.begin(), port.end()));
    auto link = Connect(controller);
    ASSERT_EQ(link->GetDeviceName(), "KELMA-DEVICE");
    EXPECT_EQ(Ask(*link, "v;"), "KELMA-FW-1.4.0");
    EXPECT_EQ(Ask(*link, "c;"), "TimeOut");
  }
}

// Read straight from the terminal: how the pieces of a paced reply arrive.
TEST_F(ControllerSimTest, PacedRepliesArriveInPiecesNoFasterThanTheirPace) {
  ControllerOptions options;
  options.pieceBytes = 5;
  options.pieceInterval = std::chrono::milliseconds(20);
  ControllerSim controller(options);
  const int fd = open(controller.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(fd, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &raw), 0);
  ASSERT_EQ(write(fd, "v;", 2), 2);
  // "KELMA-FW-1.4.0\r\n": 16 bytes, in pieces of 5, 5, 5 and 1, 20 ms apart.
  std::string reply;
  std::vector<std::size_t> reads;
  const auto start = std::chrono::steady_clock::now();
  while (reply.find('\n') == std::string::npos) {
    char buffer[64];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    reply.append(buffer, static_cast<std::size_t>(got));
    reads.push_back(static_cast<std::size_t>(got));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  close(fd);
  EXPECT_EQ(reply, "KELMA-FW-1.4.0\r\n");
  EXPECT_LE(reads.front(), 5U);
  EXPECT_GE(took, std::chrono::milliseconds(60));
}

TEST_F(ControllerSimTest, SplitGapHoldsBackTheSecondHalfOfEveryLine) {
  ControllerOptions options;
  options.splitGap = std::chrono::milliseconds(700);
  ControllerSim controller(options);
  auto link = Connect(controller);
  // The identification line is split too: its second half comes after 700 ms, beyond the
  // probe's 500 ms, so nothing is found.
  EXPECT_EQ(link->GetDeviceName(), "");
}

}  // namespace
}  // namespace KELMASDK

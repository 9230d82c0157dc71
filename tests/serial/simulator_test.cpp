// Start-up and motion commands against the simulated controller on a pseudo-terminal, through
// the real serial link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_test_support.h"
#include "test_support/backlog.h"
#include "test_support/log_texts.h"

namespace KELMASDK {
namespace {

using sim::ControllerOptions;
using test_support::BacklogLines;
using testing::SimulatedPlatform;
using Lines = std::vector<std::string>;
constexpr const char* kConnected = test_support::kConnectedText;
constexpr const char* kFailed = test_support::kFailedText;
constexpr const char* kReady = test_support::kReadyText;
constexpr const char* kRestart = test_support::kRestartText;
constexpr const char* kRtoBegun = test_support::kRtoBegunText;
constexpr const char* kStart = test_support::kStartText;

class SimulatorTest : public ::testing::Test {
 protected:
  void TearDown() override { Debug::ClearBackLog(); }
};

TEST_F(SimulatorTest, ReadyAtOnceThenMotionCommandsAndStatusReplies) {
  SimulatedPlatform platform{ControllerOptions{}};
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(connection.model, ModelFourAxis);
  EXPECT_EQ(connection.serialNumber, "KELMA-SN-000001");
  EXPECT_EQ(platform.controller.Commands(), (Lines{"v;", "c;", "key;"}));
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, "KELMA-FW-1.4.0", kStart, kRtoBegun, kReady}));

  Debug::ClearBackLog();
  platform.controller.ClearCommands();
  EXPECT_TRUE(connection.SendSpeedAccel(0.4F, 0.1F));
  EXPECT_TRUE(connection.SendSpeedAccel(0.4F, 0.1F));
  EXPECT_TRUE(connection.SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(platform.controller.Commands(), (Lines{"a661AFFFF;", "p80808080;"}));

  platform.controller.SetStatus(7, "0012");
  EXPECT_TRUE(connection.SendPosition4(1.0F, 0.0F, 0.0F, 0.5F));
  EXPECT_EQ(connection.state.load(), Stopped);
  EXPECT_EQ(connection.statusEXT4.load(), 12);

  // A button report that arrives unasked is read, logged and passed over.
  platform.controller.SetStatus(15, "-001");
  platform.controller.SendRaw("KELMA-BUTTON\r\n");
  EXPECT_TRUE(connection.SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(connection.statusEXT4.load(), -1);

  platform.controller.SetStatus(0, "0005");
  EXPECT_FALSE(connection.SendSpeedAccel(0.5F, 0.1F));
  EXPECT_EQ(connection.state.load(), ShutDown);
  EXPECT_EQ(connection.statusEXT4.load(), 5);
  EXPECT_EQ(BacklogLines(), (Lines{"KELMA-BUTTON"}));
}

TEST_F(SimulatorTest, EcanErrorThenReady) {
  ControllerOptions options;
  options.rawReplies["c;"] = {"ECAN-ERROR\r\n"};
  SimulatedPlatform platform{options};
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(platform.controller.Commands(), (Lines{"v;", "c;", "c;", "key;"}));
  EXPECT_EQ(BacklogLines(),
            (Lines{kConnected, "KELMA-FW-1.4.0", kStart, kRestart, kStart, kRtoBegun, kReady}));
}

TEST_F(SimulatorTest, ErrorResetLogsTheControllersLineThenRepeats) {
  ControllerOptions options;
  options.rawReplies["c;"] = {"KELMA-RTO-START\r\nKELMA-ERROR-RESET\r\nE17 \xb0 overcurrent\r\n"};
  SimulatedPlatform platform{options};
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, "KELMA-FW-1.4.0", kStart, kRtoBegun, kRestart,
                                   "E17 \xb0 overcurrent", kStart, kRtoBegun, kReady}));
}

TEST_F(SimulatorTest, LockedControllerDoesNotStart) {
  ControllerOptions options;
  options.startReplies = {"KELMA-LOCKED"};
  SimulatedPlatform platform{options};
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), OriginFailed);
  EXPECT_EQ(platform.controller.Commands(), (Lines{"v;", "c;"}));
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, "KELMA-FW-1.4.0", kStart, kFailed}));
  EXPECT_TRUE(connection.serialNumber.empty());
}

TEST_F(SimulatorTest, SilentVersionQueryIsPassedOver) {
  ControllerOptions options;
  options.silentFor = {"v;"};
  SimulatedPlatform platform{options};
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, kStart, kRtoBegun, kReady}));
}

struct IdentificationCase {
  const char* line;
  int32_t state;
  int32_t model;
};

TEST_F(SimulatorTest, IdentificationLinesOfTheModelsAndANearMiss) {
  const std::vector<IdentificationCase> cases = {
      {"KELMA-DEVICE", Running, ModelFourAxis},
      {"KELMAHA-DEVICE", Running, ModelHA},
      {"KELMA6-DEVICE", Running, ModelSixAxis},
      {"KELMA-DEVICE ", UnknownDevice, ModelFourAxis},
  };
  for (const IdentificationCase& c : cases) {
    ControllerOptions options;
    options.identification = c.line;
    SimulatedPlatform platform{options};
    ASSERT_EQ(platform.link->GetDeviceName(), c.line);
    DeviceConnection& connection = platform.Connect();
    EXPECT_EQ(connection.state.load(), c.state) << c.line;
    EXPECT_EQ(connection.model, c.model) << c.line;
    if (c.state == UnknownDevice) {
      EXPECT_TRUE(platform.controller.Commands().empty()) << c.line;
      EXPECT_EQ(BacklogLines(), (Lines{"No response from KELMA. All machine is stopped."}));
    }
  }
}

TEST_F(SimulatorTest, SixAxisPositionCommand) {
  ControllerOptions options;
  options.identification = "KELMA6-DEVICE";
  SimulatedPlatform platform{options};
  DeviceConnection& connection = platform.Connect();
  ASSERT_EQ(connection.state.load(), Running);
  platform.controller.ClearCommands();
  platform.controller.SetStatus(63, "0007");
  EXPECT_TRUE(connection.SendPosition6(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F));
  EXPECT_EQ(platform.controller.Commands(), (Lines{"p000000000000;"}));
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(connection.statusEXT4.load(), 7);
}

// The owner releases the link (its port closes); the connection writes nothing more and
// reads the loss as a time-out.
TEST_F(SimulatorTest, ReleasedLinkIsSeenGone) {
  SimulatedPlatform platform{ControllerOptions{}};
  DeviceConnection& connection = platform.Connect();
  ASSERT_EQ(connection.state.load(), Running);
  platform.controller.ClearCommands();
  Debug::ClearBackLog();
  platform.link.reset();
  EXPECT_FALSE(connection.SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection.state.load(), ShutDown);
  EXPECT_EQ(BacklogLines(), (Lines{"TimeOut"}));
  EXPECT_EQ(platform.controller.CommandCount(), 0U);
}

}  // namespace
}  // namespace KELMASDK

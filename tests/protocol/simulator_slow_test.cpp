// The start-up paths that end in the link's 15 s time-out, against the simulated controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol_test_support.h"
#include "sim_test_support.h"

namespace KELMASDK {
namespace {

using sim::ControllerOptions;
using testing::BacklogLines;
using testing::SimulatedPlatform;
using Lines = std::vector<std::string>;
using testing::kConnected;
using testing::kNoResponse;
using testing::kReady;
using testing::kRtoBegun;
using testing::kStart;

// Runs the connection start-up over the serial link against a simulated controller that falls
// silent at a chosen point. Each test sets that point in the options and lets Connect run the
// start-up to its end. It then checks the final state, the commands received and the backlog,
// which is cleared afterwards so that no lines reach a later test.
TEST(SimulatorSlowTest, ReturnToOriginBegunThenSilenceIsAFailedReturn) {
  ControllerOptions options;
  options.startReplies = {"KELMA-RTO-START"};
  SimulatedPlatform platform{options};
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), OriginFailed);
  EXPECT_EQ(platform.controller.Commands(), (Lines{"v;", "c;"}));
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, "KELMA-FW-1.4.0", kStart, kRtoBegun,
                                   "The KELMA failed to return to its origin."}));
  Debug::ClearBackLog();
}

TEST(SimulatorSlowTest, SerialNumberNotAnswered) {
  ControllerOptions options;
  options.silentFor = {"key;"};
  SimulatedPlatform platform{options};
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), SerialTimeout);
  EXPECT_TRUE(connection.serialNumber.empty());
  // The silence falls on the last command, after the return to origin has succeeded, so the state
  // is SerialTimeout and not an origin failure.
  EXPECT_EQ(platform.controller.Commands(), (Lines{"v;", "c;", "key;"}));
  EXPECT_EQ(BacklogLines(),
            (Lines{kConnected, "KELMA-FW-1.4.0", kStart, kRtoBegun, kReady, kNoResponse}));
  Debug::ClearBackLog();
}

}  // namespace
}  // namespace KELMASDK

// The start-up paths that end in the link's 15 s time-out, against the simulated controller.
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
constexpr const char* kNoResponse = test_support::kNoResponseText;
constexpr const char* kReady = test_support::kReadyText;
constexpr const char* kRtoBegun = test_support::kRtoBegunText;
constexpr const char* kStart = test_support::kStartText;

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
  EXPECT_EQ(platform.controller.Commands(), (Lines{"v;", "c;", "key;"}));
  EXPECT_EQ(BacklogLines(),
            (Lines{kConnected, "KELMA-FW-1.4.0", kStart, kRtoBegun, kReady, kNoResponse}));
  Debug::ClearBackLog();
}

}  // namespace
}  // namespace KELMASDK

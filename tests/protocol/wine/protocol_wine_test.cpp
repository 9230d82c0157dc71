// The Windows build of the protocol under Wine, through the real serial link, against the
// simulated controllers that run-with-controllers.sh puts on COM11 to COM19.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kelma.h"
#include "protocol/device_connection.h"
#include "protocol_test_support.h"
#include "serial/device_bridge.h"
#include "serial/port_discovery.h"
#include "test_support/private_folder.h"

namespace KELMASDK {
namespace {

using Lines = std::vector<std::string>;
using testing::BacklogLines;
using testing::kConnected;
using testing::kFailed;
using testing::kNoResponse;
using testing::kReady;
using testing::kRestart;
using testing::kRtoBegun;
using testing::kStart;

const char* const kVersion = "KELMA-FW-1.4.0";

// A link that found the controller on the one given port, and the connection started on it.
// Each port has a remembered-port folder of its own, empty at the start, so that no port
// remembered by an earlier run is tried first.
struct Platform {
  explicit Platform(const char* port) {
    const std::string name = port;
    link = std::make_shared<DeviceBridge>(
        DiscoverySource{[name] { return std::vector<std::string>{name}; }, folder.folder()});
  }
  DeviceConnection& Connect() {
    connection = std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(link));
    return *connection;
  }
  test_support::PrivateFolder folder{"kelma-protocol"};
  std::shared_ptr<DeviceBridge> link;
  std::unique_ptr<DeviceConnection> connection;
};

class WineProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KELMA_TEST_PROTOCOL_PORTS") == nullptr) {
      GTEST_SKIP() << "run through run-with-controllers.sh";
    }
    Debug::ClearBackLog();
  }
  void TearDown() override { Debug::ClearBackLog(); }
};

TEST_F(WineProtocolTest, ReadyAtOnceThenMotionCommands) {
  Platform platform("COM11");
  ASSERT_EQ(platform.link->GetDeviceName(), "KELMA-DEVICE");
  Debug::ClearBackLog();
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(connection.model, ModelFourAxis);
  EXPECT_EQ(connection.serialNumber, "KELMA-SN-000001");
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, kVersion, kStart, kRtoBegun, kReady}));

  Debug::ClearBackLog();
  EXPECT_TRUE(connection.SendSpeedAccel(0.4F, 0.1F));
  EXPECT_TRUE(connection.SendSpeedAccel(0.4F, 0.1F));
  EXPECT_TRUE(connection.SendPosition4(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(connection.statusEXT4.load(), 0);
  EXPECT_TRUE(BacklogLines().empty());
}

TEST_F(WineProtocolTest, StatusCodeAndExtendedValue) {
  Platform platform("COM19");
  DeviceConnection& connection = platform.Connect();
  ASSERT_EQ(connection.state.load(), Running);
  EXPECT_TRUE(connection.SendPosition4(1.0F, 0.0F, 0.0F, 0.5F));
  EXPECT_EQ(connection.state.load(), Stopped);
  EXPECT_EQ(connection.statusEXT4.load(), 12);
}

TEST_F(WineProtocolTest, EcanErrorThenReady) {
  Platform platform("COM12");
  Debug::ClearBackLog();
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), Running);
  EXPECT_EQ(BacklogLines(),
            (Lines{kConnected, kVersion, kStart, kRestart, kStart, kRtoBegun, kReady}));
}

TEST_F(WineProtocolTest, LockedControllerDoesNotStart) {
  Platform platform("COM13");
  Debug::ClearBackLog();
  DeviceConnection& connection = platform.Connect();
  EXPECT_EQ(connection.state.load(), OriginFailed);
  EXPECT_TRUE(connection.serialNumber.empty());
  EXPECT_EQ(BacklogLines(), (Lines{kConnected, kVersion, kStart, kFailed}));
}

TEST_F(WineProtocolTest, IdentificationLinesOfTheModelsAndANearMiss) {
  struct Case {
    const char* port;
    const char* line;
    int32_t state;
    int32_t model;
  };
  const Case cases[] = {
      {"COM14", "KELMA6-DEVICE", Running, ModelSixAxis},
      {"COM15", "KELMAHA-DEVICE", Running, ModelHA},
      {"COM16", "KELMA-DEVICE ", UnknownDevice, ModelFourAxis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Platform platform(c.port);
    ASSERT_EQ(platform.link->GetDeviceName(), c.line);
    Debug::ClearBackLog();
    DeviceConnection& connection = platform.Connect();
    EXPECT_EQ(connection.state.load(), c.state);
    EXPECT_EQ(connection.model, c.model);
  }
  EXPECT_EQ(BacklogLines(), (Lines{"No response from KELMA. All machine is stopped."}));
}

// The two paths that wait out the 15 s of "c;" and "key;", side by side to wait only once.
TEST_F(WineProtocolTest, SlowTimeOutsOfTheStartStepAndTheSerialNumber) {
  Platform originBegun("COM17");
  Platform noSerial("COM18");
  std::thread first([&] { originBegun.Connect(); });
  std::thread second([&] { noSerial.Connect(); });
  first.join();
  second.join();
  EXPECT_EQ(originBegun.connection->state.load(), OriginFailed);
  EXPECT_EQ(noSerial.connection->state.load(), SerialTimeout);
  EXPECT_TRUE(noSerial.connection->serialNumber.empty());
  // Both start-ups logged into the one backlog; each path's closing line is there.
  const Lines backlog = BacklogLines();
  EXPECT_EQ(std::count(backlog.begin(), backlog.end(), kFailed), 1);
  EXPECT_EQ(std::count(backlog.begin(), backlog.end(), kNoResponse), 1);
}

}  // namespace
}  // namespace KELMASDK

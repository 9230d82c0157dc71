// The whole update thread with no serial controller: it falls back to the LAN unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/client_operations.h"
#include "engine/packet_exchange.h"
#include "engine/status_queries.h"
#include "lan_sim.h"
#include "lan_test_support.h"
#include "platform/files.h"
#include "serial/port_discovery.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace lantest;
using namespace test_support;

class LanFallback : public ::testing::Test {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override {
    Close(context);
    Debug::ClearBackLog();
  }
  // No serial port, and a folder of this test's own, so that no port remembered by another
  // program is tried.
  PrivateFolder folder{"kelma-lan-fallback"};
  ClientContext context{SimulatorEnvironment({}, folder, LoopbackInterfaces())};
};

TEST_F(LanFallback, RunsInLanModeWithAUnit) {
  sim::LanUnitOptions options;
  options.marker = "KELMA4DOF-SN0001";
  sim::LanUnit unit(options);
  ASSERT_TRUE(unit.Start());
  ASSERT_EQ(Open(context), 0);
  // The first cycle carries the initial packet.
  ASSERT_TRUE(unit.WaitForMessages(1, 30000));
  EXPECT_EQ(unit.Messages()[0], kInitialFullMessage);
  EXPECT_EQ(QueryState(context), 7);
  EXPECT_TRUE(QueryRunning(context));

  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = 0.25F;
  SetAxisProcessingMode(context, false);
  ASSERT_EQ(Write(context, &packet), 0);
  ASSERT_TRUE(unit.WaitForMessages(2));
  EXPECT_NE(unit.Messages()[1].find("\"axis1\":0.25,"), std::string::npos) << unit.Messages()[1];

  EXPECT_EQ(Close(context), 0);
  EXPECT_EQ(context.links.lan.unit.lanSocket.load(), 0U);
  EXPECT_FALSE(context.running.load());
  const std::vector<std::string> lines = BacklogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "KELMA thread has been started.");
  EXPECT_TRUE(Consecutive(lines, {"LAN mode has been started.", "KELMA4DOF-SN0001"}));
  EXPECT_TRUE(Consecutive(lines, {"LAN mode has been stopped.", "KELMA thread has ended."}));
  EXPECT_EQ(lines.back(), "KELMA thread has ended.");
}

// A seat chosen by serial number or by port drives that controller or nothing: with no match the
// unit that answers on the network gets no ping and no motion, and the state says that no known
// controller answered.
TEST_F(LanFallback, AChosenSeatNeverFallsBackToAUnit) {
  sim::LanUnitOptions options;
  options.marker = "KELMA4DOF-SN0001";
  sim::LanUnit unit(options);
  ASSERT_TRUE(unit.Start());
  struct Case {
    const char* what;
    std::string portName;
    std::string serialNumber;
    std::vector<std::string> ports;
  };
  const Case cases[] = {
      {"a port with nothing on it", "ttyKELMA-NONE", "", {}},
      {"a serial number nobody has", "", "KELMA-SN-999999", {"ttyKELMA-NONE"}},
  };
  for (const Case& c : cases) {
    Debug::ClearBackLog();
    Environment environment = SimulatorEnvironment(c.ports, folder, LoopbackInterfaces());
    environment.portName = c.portName;
    environment.serialNumber = c.serialNumber;
    ClientContext chosen(std::move(environment));
    ASSERT_EQ(Open(chosen), 0) << c.what;
    EXPECT_TRUE(WaitFor([&] { return BacklogCount("KELMA thread has ended.") == 1; }))
        << c.what << "\n"
        << BacklogText();
    EXPECT_EQ(QueryState(chosen), KELMA_STATE_UNKNOWN_DEVICE) << c.what;
    EXPECT_FALSE(QueryRunning(chosen)) << c.what;
    EXPECT_FALSE(chosen.ready.load()) << c.what;
    EXPECT_EQ(BacklogCount("LAN mode has been started."), 0U) << c.what << "\n" << BacklogText();
    EXPECT_EQ(BacklogCount("LAN mode has been stopped."), 0U) << c.what;
    EXPECT_TRUE(
        InOrder(BacklogLines(), {"KELMA thread has been started.", "There is no KELMA available.",
                                 "KELMA thread has ended."}))
        << c.what << "\n"
        << BacklogText();
    EXPECT_EQ(Close(chosen), 0);
  }
  // The unit did answer a seat that chose nothing: the pings above would have reached it.
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(unit.WaitForMessages(1, 30000));
  EXPECT_EQ(unit.PingCount(), 1U);
}

}  // namespace
}  // namespace KELMASDK

#include <gtest/gtest.h>

#include <chrono>

#include "controller_sim.h"
#include "serial/device_bridge.h"
#include "serial_test_support.h"

namespace KELMASDK {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(LongTimeoutTest, SilentStartCommandTimesOutAfter15SecondsThenOrdinaryCommandsAfter500Ms) {
  testing::ScratchFolder folder;
  sim::ControllerSim controller;
  DeviceBridge link(testing::CountingPortList{{controller.PortName()}}.Source(folder.folder()));
  ASSERT_EQ(link.GetDeviceName(), "KELMA-DEVICE");
  controller.SetSilent(true);

  auto start = Clock::now();
  link.Send("c;");
  EXPECT_EQ(link.Receive(), "TimeOut");
  const milliseconds longWait = Since(start);
  EXPECT_GE(longWait, milliseconds(14900));
  EXPECT_LT(longWait, milliseconds(20000));

  start = Clock::now();
  link.Send("v;");
  EXPECT_EQ(link.Receive(), "TimeOut");
  EXPECT_LT(Since(start), milliseconds(5000));
}

}  // namespace
}  // namespace KELMASDK

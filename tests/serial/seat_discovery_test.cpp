// The discovery of one seat among several: a chosen port, a serial number looked for, the
// remembered port under that number, and the ports that another link of this process holds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "platform/clock.h"
#include "serial/device_bridge.h"
#include "serial/port_claims.h"
#include "serial/port_probe.h"
#include "serial_test_support.h"

namespace KELMASDK {
namespace {

using sim::ControllerOptions;
using sim::ControllerSim;
using testing::Narrow;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

ControllerOptions WithSerial(const std::string& serial) {
  ControllerOptions options;
  options.serialNumber = serial;
  return options;
}

TEST(PortFileNames, OneFilePerSerialNumberWithPlainCharactersOnly) {
  const struct {
    const char* serial;
    const char* file;
  } cases[] = {
      {"KELMA-SN-000001", "kelma_comport_KELMA-SN-000001.txt"},
      {"AB_12", "kelma_comport_AB_12.txt"},
      // Lower case is written out, so that names differing in case only stay apart where the
      // file system does not tell case.
      {"ab", "kelma_comport_~61~62.txt"},
      {"../X", "kelma_comport_~2E~2E~2FX.txt"},
      {"a b\\c:", "kelma_comport_~61~20~62~5C~63~3A.txt"},
      {"\xC3\xA9", "kelma_comport_~C3~A9.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortFileNameFor(c.serial), c.file) << c.serial;
  }
}

TEST(SeatDiscovery, AChosenPortIsTheOnlyOneOpened) {
  ControllerSim first;
  ControllerSim second(WithSerial("KELMA-SN-000002"));
  ScratchFolder folder;
  WriteBytes(folder.path() + "/kelma_default_comport.txt", Narrow(first.PortName()));
  DiscoverySource source{[&] { return std::vector<std::string>{first.PortName()}; },
                         folder.folder()};
  source.portName = second.PortName();
  DeviceBridge link(source);
  EXPECT_FALSE(link.GetDeviceName().empty());
  EXPECT_EQ(first.CommandCount(), 0U);
  EXPECT_EQ(second.Commands(), (Lines{"d;"}));
}

// The controller with the number looked for is taken wherever it is, and its port remembered
// under the number; the single seat's file is left as it was.
TEST(SeatDiscovery, ASerialNumberIsFoundAndRememberedUnderItself) {
  ControllerSim first;
  ControllerSim second(WithSerial("KELMA-SN-000002"));
  ScratchFolder folder;
  DiscoverySource source{[&] {
                           return std::vector<std::string>{first.PortName(), second.PortName()};
                         },
                         folder.folder()};
  source.serialNumber = "KELMA-SN-000002";
  source.portFileName = PortFileNameFor(source.serialNumber);
  {
    DeviceBridge link(source);
    EXPECT_FALSE(link.GetDeviceName().empty());
  }
  EXPECT_EQ(first.Commands(), (Lines{"d;", "key;"}));
  EXPECT_EQ(second.Commands(), (Lines{"d;", "key;"}));
  EXPECT_EQ(ReadBytes(folder.path() + "/kelma_comport_KELMA-SN-000002.txt"),
            Narrow(second.PortName()));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/kelma_default_comport.txt"));
  // The next search asks the remembered port first and the list not at all.
  first.ClearCommands();
  DeviceBridge again(source);
  EXPECT_FALSE(again.GetDeviceName().empty());
  EXPECT_EQ(first.CommandCount(), 0U);
}

// A port that another link holds is skipped, and is free again once that link is gone.
TEST(SeatDiscovery, AHeldPortIsSkippedUntilItIsLetGo) {
  ControllerSim controller;
  ScratchFolder folder;
  const DiscoverySource source{[&] { return std::vector<std::string>{controller.PortName()}; },
                               folder.folder()};
  auto holder = std::make_unique<DeviceBridge>(source);
  ASSERT_FALSE(holder->GetDeviceName().empty());
  EXPECT_TRUE(PortClaimed(controller.PortName()));
  controller.ClearCommands();
  {
    DeviceBridge other(source);
    EXPECT_TRUE(other.GetDeviceName().empty());
    EXPECT_FALSE(ProbePort(controller.PortName(), platform::MonotonicNowNs() + 500'000'000));
  }
  EXPECT_EQ(controller.CommandCount(), 0U);
  holder.reset();
  EXPECT_FALSE(PortClaimed(controller.PortName()));
  DeviceBridge later(source);
  EXPECT_FALSE(later.GetDeviceName().empty());
}

// A set stop flag ends the search before the next probe.
TEST(SeatDiscovery, AStopEndsTheSearch) {
  ControllerSim controller;
  ScratchFolder folder;
  const std::atomic<bool> stop{true};
  DiscoverySource source{[&] { return std::vector<std::string>{controller.PortName()}; },
                         folder.folder()};
  source.stop = &stop;
  DeviceBridge link(source);
  EXPECT_TRUE(link.GetDeviceName().empty());
  EXPECT_EQ(controller.CommandCount(), 0U);
}

TEST(SeatDiscovery, TheProbeAsksTwoQuestionsOnly) {
  ControllerSim controller(WithSerial("KELMA-SN-000042"));
  const std::optional<PortAnswer> answer =
      ProbePort(controller.PortName(), platform::MonotonicNowNs() + 2'000'000'000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->serialNumber, "KELMA-SN-000042");
  EXPECT_EQ(answer->identification, std::string(sim::kDefaultIdentification));
  EXPECT_EQ(controller.Commands(), (Lines{"d;", "key;"}));
  EXPECT_FALSE(PortClaimed(controller.PortName()));
}

}  // namespace
}  // namespace KELMASDK

// The cycle reports in LAN mode against the simulated unit on loopback: each report against the
// motion message that arrived, its numbers read from the JSON text here; the seat told as the
// unit's address; a unit that stops acknowledging leaves no seat driven and no more sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/client_operations.h"
#include "engine/report_queries.h"
#include "lan_sim.h"
#include "lan_test_support.h"
#include "test_support/cycle_reader.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace lantest;
using namespace test_support;

// The number after "name": in a motion message; NaN when the member is missing.
double Member(const std::string& message, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = message.find(key);
  if (at == std::string::npos) {
    return std::nan("");
  }
  return std::strtod(message.c_str() + at + key.size(), nullptr);
}

struct Unit {
  const char* name;
  const char* marker;
  int model;
  int actuators;
  std::size_t cycles;
};

void PrintTo(const Unit& unit, std::ostream* out) { *out << unit.name; }

class LanCycleReports : public ::testing::TestWithParam<Unit> {};

TEST_P(LanCycleReports, EveryReportTellsTheMessageThatArrived) {
  const Unit& param = GetParam();
  sim::LanUnitOptions options;
  options.marker = param.marker;
  sim::LanUnit unit(options);
  ASSERT_TRUE(unit.Start());
  PrivateFolder folder{"kelma-lan-reports"};
  ClientContext context{SimulatorEnvironment({}, folder, LoopbackInterfaces())};
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(unit.WaitForMessages(1, 30000));
  kelma_seat_info info{};
  ASSERT_EQ(GetSeatInfo(context, &info), 0);
  EXPECT_EQ(info.lan, 1);
  EXPECT_EQ(info.model, param.model);
  EXPECT_EQ(std::string(info.address), "127.0.0.1:33551");
  EXPECT_EQ(std::string(info.port), "");

  CycleReader reader([&context](kelma_cycle_report* out, int capacity) {
    return ReadCycleReports(context, out, capacity);
  });
  for (int i = 0; reader.Count() < param.cycles; ++i) {
    _kelma_data_packet packet = InitialPacket();
    packet.pitch = 0.5F * static_cast<float>(std::sin(i * 0.05));
    packet.surge = 0.3F * static_cast<float>(std::cos(i * 0.03));
    packet.speedAxis123 = 0.3F + 0.1F * static_cast<float>((i / 30) % 6);
    packet.accelAxis123 = 0.7F;
    SetOriginMode(context, (i / 200) % 2 == 1);  // the unit drives there itself
    ASSERT_EQ(Write(context, &packet), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(Close(context), 0);
  reader.Stop();
  reader.Drain();
  const std::vector<kelma_cycle_report> reports = reader.Reports();
  const std::vector<std::string> messages = unit.Messages();
  ASSERT_GE(reports.size(), param.cycles);
  ASSERT_EQ(reports.size(), messages.size()) << "one message per cycle";

  const bool shortMessage = param.actuators == 2;
  int originDiffers = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const kelma_cycle_report& r = reports[i];
    const std::string& message = messages[i];
    SCOPED_TRACE(message);
    ASSERT_EQ(r.cycle, i + 1);
    ASSERT_EQ(r.lost, 0U);
    ASSERT_EQ(r.link, KELMA_LINK_LAN);
    ASSERT_EQ(r.state, KELMA_STATE_RUNNING);
    ASSERT_NE(r.flags & KELMA_CYCLE_LAN, 0U);
    ASSERT_NE(r.flags & KELMA_CYCLE_POSITION_SENT, 0U);
    ASSERT_NE(r.flags & KELMA_CYCLE_SPEED_SENT, 0U);
    ASSERT_EQ(r.targetCount, param.actuators);
    // The message writes every digit of each single-precision value.
    for (int k = 0; k < r.targetCount; ++k) {
      ASSERT_EQ(r.targets[k], static_cast<float>(Member(message, "axis" + std::to_string(k + 1))));
    }
    for (int k = r.targetCount; k < 6; ++k) {
      ASSERT_EQ(r.targets[k], 0.0F);
    }
    ASSERT_EQ(r.speed,
              static_cast<float>(Member(message, shortMessage ? "speed" : "speedAxis123")));
    ASSERT_EQ(r.accel, shortMessage ? 0.0F : static_cast<float>(Member(message, "accelAxis123")));
    if (!shortMessage) {
      // The flag is the mode at the cycle's start; a switch during the cycle reaches the message.
      const bool origin = message.find("\"isOrigin\":true") != std::string::npos;
      originDiffers += ((r.flags & KELMA_CYCLE_ORIGIN_MODE) != 0) != origin ? 1 : 0;
    }
  }
  EXPECT_LE(originDiffers, static_cast<int>(param.cycles / 200 + 1));
}

INSTANTIATE_TEST_SUITE_P(Units, LanCycleReports,
                         ::testing::Values(Unit{"FourAxis", "KELMA4DOF-SN0001", 1, 4, 1000},
                                           Unit{"SixAxis", "KELMA6DOF-SN0001", 2, 6, 300},
                                           Unit{"Brumlex", "BRUMLEX-SN0001", 3, 2, 100}),
                         [](const ::testing::TestParamInfo<Unit>& unit) {
                           return std::string(unit.param.name);
                         });

TEST(LanCycleReportsWithoutAcknowledgements, TheDroppedUnitIsNoSeatAndNothingIsReportedSent) {
  sim::LanUnitOptions options;
  options.ackEvery = 0;
  sim::LanUnit unit(options);
  ASSERT_TRUE(unit.Start());
  PrivateFolder folder{"kelma-lan-reports"};
  ClientContext context{SimulatorEnvironment({}, folder, LoopbackInterfaces())};
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(unit.WaitForMessages(1, 30000));
  kelma_seat_info info{};
  // Eleven messages unacknowledged end LAN mode; a write is a cycle.
  ASSERT_TRUE(WaitFor([&] {
    const _kelma_data_packet packet = InitialPacket();
    Write(context, &packet);
    return GetSeatInfo(context, &info) == -1;
  }));
  std::vector<kelma_cycle_report> reports(64);
  reports[0].size = sizeof(kelma_cycle_report);
  const int read = ReadCycleReports(context, reports.data(), 64);
  ASSERT_GE(read, 11);
  const auto sent = [](const kelma_cycle_report& r) {
    return (r.flags & KELMA_CYCLE_POSITION_SENT) != 0;
  };
  EXPECT_EQ(std::count_if(reports.begin(), reports.begin() + read, sent), 11);
  EXPECT_EQ(unit.Messages().size(), 11U);
  ASSERT_EQ(Close(context), 0);
}

}  // namespace
}  // namespace KELMASDK

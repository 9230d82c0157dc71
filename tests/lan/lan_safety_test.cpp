// The safety limiter and the software stop in LAN mode, against the simulated unit on loopback:
// a step's targets reach the unit ramped, a stop drives them to the origin and then sends no
// message until the resume.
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
#include "engine/safety_operations.h"
#include "lan_sim.h"
#include "lan_test_support.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace lantest;
using namespace test_support;
using namespace std::chrono_literals;

// The number after "name": in a motion message; NaN when the member is missing.
double Member(const std::string& message, const char* name) {
  const std::string key = std::string("\"") + name + "\":";
  const std::size_t at = message.find(key);
  return at == std::string::npos ? std::nan("")
                                 : std::strtod(message.c_str() + at + key.size(), nullptr);
}

_kelma_data_packet Axis1(float value) {
  _kelma_data_packet p = InitialPacket();
  p.axis1 = value;
  return p;
}

// Cycles of the loop (a report each) while `packet` is written every 2 ms.
void WaitForCycles(ClientContext& context, int count, const _kelma_data_packet& packet) {
  std::vector<kelma_cycle_report> reports(64);
  int seen = 0;
  ASSERT_TRUE(WaitFor([&] {
    Write(context, &packet);
    reports[0].size = sizeof(kelma_cycle_report);
    seen += std::max(0, ReadCycleReports(context, reports.data(), 64));
    return seen >= count;
  }));
}

TEST(LanSafety, AStepIsRampedAndAStopHoldsTheUnitAtTheOrigin) {
  sim::LanUnitOptions options;
  options.marker = "KELMA4DOF-SN0001";
  sim::LanUnit unit(options);
  ASSERT_TRUE(unit.Start());
  PrivateFolder folder{"kelma-lan-safety"};
  ClientContext context{SimulatorEnvironment({}, folder, LoopbackInterfaces())};
  // Closed however the test ends.
  struct Closer {
    ClientContext& context;
    ~Closer() { Close(context); }
  } closer{context};
  SetAxisProcessingMode(context, false);
  kelma_safety safety{};
  safety.size = sizeof(safety);
  ASSERT_EQ(SafetyDefaultsFor(4, &safety), 0);
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(unit.WaitForMessages(1, 30000));
  ASSERT_EQ(SetSafety(context, &safety), 0);
  WaitForCycles(context, 5, Axis1(0.5F));

  // A step of 0.49 in one write: the unlimited link sends it at once; the limiter at most
  // 0.05 a cycle and 2 range/s.
  const std::size_t from = unit.Messages().size();
  WaitForCycles(context, 150, Axis1(0.99F));
  const std::vector<std::string> messages = unit.Messages();
  double before = Member(messages[from - 1], "axis1");
  int moving = 0;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const double axis1 = Member(messages[i], "axis1");
    ASSERT_FALSE(std::isnan(axis1)) << messages[i];
    ASSERT_LE(axis1 - before, 0.05 + 1e-6) << messages[i];
    // Cycles of uneven length (Windows timers) may brake a hair past the target: never more
    // than a thousandth of the range.
    ASSERT_LE(axis1, 0.99 + 1e-3) << messages[i];
    ASSERT_GE(axis1, std::min(before, 0.99) - 1e-3) << messages[i];
    moving += axis1 > before ? 1 : 0;
    before = axis1;
  }
  EXPECT_NEAR(before, 0.99, 1e-6);
  EXPECT_GE(moving, 20);  // 0.49 at no more than 0.05 (or 2 range/s) a cycle

  // The stop: the origin (1, 0, 0, 0.5), reached within its time, then nothing.
  ASSERT_EQ(StopSeat(context), 0);
  ASSERT_TRUE(WaitFor([&] { return GetStopState(context) == KELMA_STOP_HELD; }, 5s));
  // HELD is told once the ramp's last datagram has been sent; the unit may read it a moment
  // later.
  EXPECT_TRUE(WaitFor([&] { return Member(unit.Messages().back(), "axis1") == 1.0; }, 2s));
  const std::vector<std::string> stopped = unit.Messages();
  const std::string& last = stopped.back();
  EXPECT_EQ(Member(last, "axis1"), 1.0) << last;
  EXPECT_EQ(Member(last, "axis2"), 0.0) << last;
  EXPECT_EQ(Member(last, "axis4"), 0.5) << last;
  WaitForCycles(context, 30, Axis1(0.3F));
  EXPECT_EQ(unit.Messages().size(), stopped.size()) << unit.Messages().back();
  ASSERT_EQ(ResumeSeat(context), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> now = unit.Messages();
    return now.size() > stopped.size() && std::fabs(Member(now.back(), "axis1") - 0.3) < 1e-6;
  }));
  EXPECT_EQ(Close(context), 0);
}

}  // namespace
}  // namespace KELMASDK

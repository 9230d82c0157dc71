// The seat info, a short read of the cycle reports and the log-level callback through the real
// kelma.dll under Wine, on a six-axis controller chosen by its COM port.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "kelma.h"

namespace {

using e2e::InitialPacket;
using e2e::Simulator;
using e2e::WaitFor;

struct SeatDeleter {
  void operator()(kelma_seat* seat) const { kelma_seat_destroy(seat); }
};
using Seat = std::unique_ptr<kelma_seat, SeatDeleter>;

struct Levels {
  std::mutex mutex;
  std::vector<std::string> info;
  kelma_seat* seat = nullptr;
};

void Record(int level, const char* message, kelma_seat* seat, void* user) {
  auto* levels = static_cast<Levels*>(user);
  const std::lock_guard<std::mutex> guard(levels->mutex);
  if (level == KELMA_LOG_INFO) {
    levels->info.emplace_back(message);
    levels->seat = seat;
  }
}

TEST(DllReports, TheSeatDrivenAndWhatItsCyclesSent) {
  if (e2e::Env("KELMA_NETNS") != "1") {
    GTEST_SKIP() << "not in a network namespace of its own";
  }
  const Simulator sim("KELMA_E2E_REPORTS");
  ASSERT_TRUE(sim.Present()) << "run through run.sh";
  kelma_seat_info info{};
  EXPECT_EQ(kelmaGetSeatInfo(&info), -1) << "no library-wide instance";
  Seat seat(kelma_seat_create());
  ASSERT_EQ(kelma_seat_select_port(seat.get(), sim.Port().c_str()), 0);
  Levels levels;
  ASSERT_EQ(kelma_seat_set_log_level_callback(seat.get(), Record, &levels), 0);
  ASSERT_EQ(kelma_seat_open(seat.get()), 0);
  ASSERT_TRUE(WaitFor([&] { return kelma_seat_is_ready(seat.get()); }));

  ASSERT_EQ(kelma_seat_get_info(seat.get(), &info), 0);
  EXPECT_EQ(std::string(info.port), sim.Port());
  EXPECT_EQ(std::string(info.identification), "KELMA6-DEVICE");
  EXPECT_EQ(std::string(info.serial_number), "KELMA-SN-000001");
  EXPECT_EQ(info.model, 2);
  EXPECT_EQ(info.lan, 0);

  kelma_seat_set_axis_processing_mode(seat.get(), false);
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = 0.25F;
  packet.axis2 = 0.75F;
  packet.axis3 = packet.axis4 = packet.axis5 = packet.axis6 = 0.5F;
  packet.speedAxis123 = 0.5F;
  ASSERT_EQ(kelma_seat_write(seat.get(), &packet), 0);
  ASSERT_TRUE(sim.WaitForCommand("p40BF80808080;"));
  std::vector<kelma_cycle_report> reports;
  ASSERT_TRUE(WaitFor([&] {
    kelma_cycle_report batch[16];
    batch[0].size = sizeof(kelma_cycle_report);
    const int count = kelma_seat_read_cycles(seat.get(), batch, 16);
    reports.insert(reports.end(), batch, batch + (count > 0 ? count : 0));
    return !reports.empty() && reports.back().targets[1] == 0.75F;
  }));
  ASSERT_EQ(kelma_seat_close(seat.get()), 0);
  EXPECT_EQ(kelma_seat_get_info(seat.get(), &info), -1) << "closed";

  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].cycle, i + 1);
    EXPECT_EQ(reports[i].lost, 0U);
  }
  const kelma_cycle_report& last = reports.back();
  EXPECT_EQ(last.size, sizeof(kelma_cycle_report));
  EXPECT_EQ(last.link, KELMA_LINK_SERIAL);
  EXPECT_EQ(last.state, KELMA_STATE_RUNNING);
  EXPECT_EQ(last.targetCount, 6);
  EXPECT_NE(last.flags & KELMA_CYCLE_POSITION_SENT, 0U);
  EXPECT_EQ(last.flags & KELMA_CYCLE_AXIS_PROCESSING, 0U);
  EXPECT_EQ(last.targets[0], 0.25F);
  EXPECT_EQ(last.targets[5], 0.5F);
  EXPECT_EQ(last.speed, 0.5F);
  {
    const std::lock_guard<std::mutex> guard(levels.mutex);
    EXPECT_EQ(levels.seat, seat.get());
    EXPECT_NE(std::find(levels.info.begin(), levels.info.end(), "KELMA thread has ended."),
              levels.info.end());
  }
  kelma_cycle_report bad{};
  bad.size = 100;
  EXPECT_EQ(kelma_seat_read_cycles(seat.get(), &bad, 1), -1);
  EXPECT_EQ(kelma_seat_read_cycles(seat.get(), nullptr, 1), -1);
}

}  // namespace

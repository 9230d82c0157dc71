// Two seats through the seat handles of the real kelma.dll, under Wine: one found by its serial
// number (through the port remembered under that number), one by its COM port.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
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

class DllSeats : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::Env("KELMA_NETNS") != "1") {
      GTEST_SKIP() << "not in a network namespace of its own";
    }
    ASSERT_TRUE(first.Present() && second.Present()) << "run through run.sh";
    e2e::RememberPort(first.Port(), L"kelma_comport_KELMA-SN-000701.txt");
    a.reset(kelma_seat_create());
    b.reset(kelma_seat_create());
    ASSERT_EQ(kelma_seat_select_serial(a.get(), "KELMA-SN-000701"), 0);
    ASSERT_EQ(kelma_seat_select_port(b.get(), second.Port().c_str()), 0);
  }

  Simulator first{"KELMA_E2E_SEAT_A"};
  Simulator second{"KELMA_E2E_SEAT_B"};
  Seat a;
  Seat b;
};

// Over 20 runs in shuffled order, each handle keeps its own controller.
TEST_F(DllSeats, EachHandleKeepsItsControllerOverTwentyRuns) {
  std::mt19937 random(23);
  std::vector<kelma_seat*> order = {a.get(), b.get()};
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::shuffle(order.begin(), order.end(), random);
    for (kelma_seat* seat : order) {
      ASSERT_EQ(kelma_seat_open(seat), 0);
    }
    ASSERT_TRUE(
        WaitFor([&] { return kelma_seat_is_ready(a.get()) && kelma_seat_is_ready(b.get()); }));
    EXPECT_STREQ(kelma_seat_get_serial_number(a.get()), "KELMA-SN-000701");
    EXPECT_STREQ(kelma_seat_get_serial_number(b.get()), "KELMA-SN-000802");
    std::shuffle(order.begin(), order.end(), random);
    for (kelma_seat* seat : order) {
      ASSERT_EQ(kelma_seat_close(seat), 0);
    }
  }
}

// Opened at the same moment (in the background, or from two threads at once), both handles
// find their controllers in every run.
TEST_F(DllSeats, HandlesOpenedTogetherBothFindTheirControllers) {
  e2e::RememberPort(second.Port(), L"kelma_comport_KELMA-SN-000802.txt");
  ASSERT_EQ(kelma_seat_select_serial(b.get(), "KELMA-SN-000802"), 0);
  int misses = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run % 2 == 0) {
      ASSERT_EQ(kelma_seat_open_async(a.get()), 0);
      ASSERT_EQ(kelma_seat_open_async(b.get()), 0);
    } else {
      std::thread other([&] { EXPECT_EQ(kelma_seat_open(b.get()), 0); });
      EXPECT_EQ(kelma_seat_open(a.get()), 0);
      other.join();
    }
    const auto settled = [](kelma_seat* seat) {
      return kelma_seat_is_ready(seat) ||
             (kelma_seat_get_state(seat) != KELMA_STATE_INITIAL && !kelma_seat_is_running(seat));
    };
    ASSERT_TRUE(WaitFor([&] { return settled(a.get()) && settled(b.get()); }));
    misses += std::string(kelma_seat_get_serial_number(a.get())) != "KELMA-SN-000701";
    misses += std::string(kelma_seat_get_serial_number(b.get())) != "KELMA-SN-000802";
    ASSERT_EQ(kelma_seat_close(a.get()), 0);
    ASSERT_EQ(kelma_seat_close(b.get()), 0);
  }
  EXPECT_EQ(misses, 0);
}

// Telemetry written to one handle of the DLL moves that seat's pose alone.
TEST_F(DllSeats, TelemetryCuesItsOwnSeat) {
  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  ASSERT_EQ(kelma_seat_open(b.get()), 0);
  ASSERT_TRUE(
      WaitFor([&] { return kelma_seat_is_ready(a.get()) && kelma_seat_is_ready(b.get()); }));
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  ASSERT_EQ(kelma_seat_get_cueing(a.get(), &parameters), 0);
  parameters.rotationWr[2] = 1.0F;
  ASSERT_EQ(kelma_seat_set_cueing(a.get(), &parameters), 0);
  kelma_telemetry telemetry{};
  telemetry.size = sizeof(telemetry);
  telemetry.rateYaw = 0.2F;
  kelma_pose pose{};
  pose.size = sizeof(pose);
  ASSERT_TRUE(WaitFor([&] {
    kelma_seat_write_telemetry(a.get(), &telemetry);
    return kelma_seat_get_pose(a.get(), &pose) == 0 && pose.yaw > 0.05F;
  }));
  kelma_pose other{};
  other.size = sizeof(other);
  ASSERT_EQ(kelma_seat_get_pose(b.get(), &other), 0);
  EXPECT_EQ(other.yaw, 0.0F);
  EXPECT_EQ(kelma_seat_get_cueing_clamps(a.get()), 0U);
  EXPECT_EQ(kelma_seat_stop_cueing(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(b.get()), 0);
}

// Each handle's packets reach its own controller only; the seat names its states.
TEST_F(DllSeats, EachHandleDrivesItsOwnController) {
  ASSERT_EQ(kelma_seat_open_async(a.get()), 0);
  ASSERT_EQ(kelma_seat_open(b.get()), 0);
  ASSERT_TRUE(
      WaitFor([&] { return kelma_seat_is_ready(a.get()) && kelma_seat_is_ready(b.get()); }));
  EXPECT_STREQ(kelma_state_name(kelma_seat_get_state(a.get())), "Running");
  _kelma_data_packet up = InitialPacket();
  up.pitch = 1.0F;
  up.speedAxis123 = 0.5F;
  _kelma_data_packet down = up;
  down.pitch = -1.0F;
  ASSERT_EQ(kelma_seat_write(a.get(), &up), 0);
  ASSERT_EQ(kelma_seat_write(b.get(), &down), 0);
  ASSERT_TRUE(first.WaitForCommand("p03FCFC80;"));
  ASSERT_TRUE(second.WaitForCommand("pFC030380;"));
  const std::vector<std::string> commands = first.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "pFC030380;"), 0);
  EXPECT_NE(std::string(kelma_seat_get_backlog(a.get())).find("Successfully connected"),
            std::string::npos);
  EXPECT_EQ(kelma_seat_select_port(a.get(), "COM3"), KELMA_SEAT_IS_OPEN);
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(b.get()), 0);
  // The DLL's no-instance answers for a null handle.
  EXPECT_EQ(kelma_seat_get_state(nullptr), -1);
  EXPECT_EQ(kelma_seat_stop_cueing(nullptr), -1);
  EXPECT_EQ(kelma_seat_select_port(b.get(), "\\\\.\\COM3"), KELMA_SEAT_BAD_ARGUMENT);
}

// A handle chosen by a port with nothing behind it drives nothing: no LAN mode stands in for
// the controller chosen, and the state says that no known controller answered.
TEST_F(DllSeats, APortChoiceWithNothingBehindItStartsNoLanMode) {
  const Simulator none("KELMA_E2E_NONE");
  ASSERT_TRUE(none.Present());
  Seat chosen(kelma_seat_create());
  ASSERT_EQ(kelma_seat_select_port(chosen.get(), none.Port().c_str()), 0);
  ASSERT_EQ(kelma_seat_open(chosen.get()), 0);
  const auto has = [&](const char* line) {
    return std::string(kelma_seat_get_backlog(chosen.get())).find(std::string(line) + "\n") !=
           std::string::npos;
  };
  ASSERT_TRUE(WaitFor([&] { return has("KELMA thread has ended."); }))
      << kelma_seat_get_backlog(chosen.get());
  EXPECT_FALSE(has("LAN mode has been started.")) << kelma_seat_get_backlog(chosen.get());
  EXPECT_FALSE(has("LAN mode has been stopped."));
  EXPECT_TRUE(has("There is no KELMA available."));
  EXPECT_EQ(kelma_seat_get_state(chosen.get()), KELMA_STATE_UNKNOWN_DEVICE);
  EXPECT_FALSE(kelma_seat_is_running(chosen.get()));
  EXPECT_FALSE(kelma_seat_is_ready(chosen.get()));
  EXPECT_EQ(kelma_seat_close(chosen.get()), 0);
}

// The DLL's answers on a handle that was never opened: a KELMA object that is not open, not the
// null handle's "no instance".
TEST_F(DllSeats, ANeverOpenedHandleAnswersAsAnObjectThatIsNotOpen) {
  Seat seat(kelma_seat_create());
  kelma_seat* s = seat.get();
  _kelma_data_packet packet = InitialPacket();
  EXPECT_EQ(kelma_seat_write(s, &packet), 0);
  EXPECT_EQ(kelma_seat_write(s, nullptr), -1);
  EXPECT_EQ(kelma_seat_get_state(s), KELMA_STATE_NOT_OPEN);
  EXPECT_TRUE(kelma_seat_is_running(s));
  EXPECT_FALSE(kelma_seat_is_ready(s));
  EXPECT_FALSE(kelma_seat_is_parked(s));
  EXPECT_EQ(kelma_seat_get_status_ext4(s), 0);
  EXPECT_STREQ(kelma_seat_get_version(s), KELMA_VERSION_STRING);
  EXPECT_STREQ(kelma_seat_get_serial_number(s), "");
  EXPECT_FALSE(kelma_seat_get_origin_mode(s));
  EXPECT_TRUE(kelma_seat_get_axis_processing_mode(s));
  EXPECT_EQ(kelma_seat_set_callback_update_function(s, nullptr), 0);
  EXPECT_EQ(kelma_seat_set_host_timeout(s, 10), -1);
  EXPECT_EQ(kelma_seat_set_host_timeout(s, 100), 0);
  EXPECT_EQ(kelma_seat_get_host_timeout(s), 100);
  kelma_seat_set_reconnect(s, true);
  EXPECT_TRUE(kelma_seat_get_reconnect(s));
  EXPECT_EQ(kelma_seat_stop_recording(s), -1);
  EXPECT_EQ(kelma_seat_load_profile(s, ""), 0);
  kelma_telemetry telemetry{};
  telemetry.size = sizeof(telemetry);
  kelma_pose pose{};
  pose.size = sizeof(pose);
  kelma_cueing cueing{};
  cueing.size = sizeof(cueing);
  EXPECT_EQ(kelma_seat_get_pose(s, &pose), 0);
  EXPECT_EQ(kelma_seat_get_cueing(s, &cueing), 0);
  EXPECT_EQ(kelma_seat_set_cueing(s, &cueing), 0);
  EXPECT_EQ(kelma_seat_write_telemetry(s, &telemetry), 0);
  EXPECT_EQ(kelma_seat_stop_cueing(s), 0);
  EXPECT_EQ(kelma_seat_get_cueing_clamps(s), 0U);
  EXPECT_EQ(kelma_seat_get_backlog_size(s), 0U) << kelma_seat_get_backlog(s);
  EXPECT_EQ(kelma_seat_set_log_callback(s, nullptr, nullptr), 0);
  EXPECT_EQ(kelma_seat_set_log_level_callback(s, nullptr, nullptr), 0);
  kelma_seat_info info{};
  EXPECT_EQ(kelma_seat_get_info(s, &info), -1);
  kelma_cycle_report reports[2]{};
  reports[0].size = sizeof(kelma_cycle_report);
  EXPECT_EQ(kelma_seat_read_cycles(s, reports, 2), 0);
  EXPECT_EQ(kelma_seat_close(s), 0);
  EXPECT_EQ(kelma_seat_close(s), 0);
  EXPECT_EQ(kelma_seat_get_state(s), KELMA_STATE_NOT_OPEN);
}

}  // namespace

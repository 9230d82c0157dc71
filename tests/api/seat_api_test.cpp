// The seat handles of the flat interface, end to end with the system's own environment: each
// handle finds its simulated controller by port name or, through the remembered-port file of
// its serial number in a private temporary folder, by serial number.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

std::vector<std::string> SeatLines(kelma_seat* seat) {
  std::vector<std::string> lines;
  std::string text = kelma_seat_get_backlog(seat);
  std::string::size_type start = 0;
  for (std::string::size_type end = text.find('\n'); end != std::string::npos;
       end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Below(const std::string& devicePath) { return devicePath.substr(std::strlen("/dev/")); }

_kelma_data_packet Pitch(float pitch) {
  _kelma_data_packet packet{};
  packet.speedAxis123 = 0.5F;
  packet.accelAxis123 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  packet.pitch = pitch;
  return packet;
}

struct SeatDeleter {
  void operator()(kelma_seat* seat) const { kelma_seat_destroy(seat); }
};
using Seat = std::unique_ptr<kelma_seat, SeatDeleter>;

Seat MakeSeat() { return Seat(kelma_seat_create()); }

// A null handle: the library-wide instance's answers when there is none.
TEST(SeatHandle, ANullHandleGetsTheNoInstanceAnswers) {
  kelma_seat* none = nullptr;
  _kelma_data_packet packet{};
  EXPECT_EQ(kelma_seat_open(none), KELMA_SEAT_NO_INSTANCE);
  EXPECT_EQ(kelma_seat_open_async(none), KELMA_SEAT_NO_INSTANCE);
  EXPECT_EQ(kelma_seat_close(none), KELMA_SEAT_NO_INSTANCE);
  EXPECT_EQ(kelma_seat_write(none, &packet), -1);
  EXPECT_EQ(kelma_seat_select_serial(none, "KELMA-SN-1"), KELMA_SEAT_NO_INSTANCE);
  EXPECT_EQ(kelma_seat_select_port(none, "COM5"), KELMA_SEAT_NO_INSTANCE);
  kelma_seat_set_origin_mode(none, true);
  kelma_seat_set_axis_processing_mode(none, true);
  kelma_seat_set_reconnect(none, true);
  EXPECT_FALSE(kelma_seat_get_origin_mode(none));
  EXPECT_FALSE(kelma_seat_get_axis_processing_mode(none));
  EXPECT_EQ(kelma_seat_get_state(none), -1);
  EXPECT_EQ(kelma_seat_get_status_ext4(none), 0);
  EXPECT_STREQ(kelma_seat_get_version(none), "");
  EXPECT_TRUE(kelma_seat_is_running(none));
  EXPECT_STREQ(kelma_seat_get_serial_number(none), "");
  EXPECT_EQ(kelma_seat_set_callback_update_function(none, nullptr), -1);
  EXPECT_EQ(kelma_seat_set_host_timeout(none, 100), -1);
  EXPECT_EQ(kelma_seat_get_host_timeout(none), 0);
  EXPECT_FALSE(kelma_seat_is_parked(none));
  EXPECT_FALSE(kelma_seat_get_reconnect(none));
  EXPECT_FALSE(kelma_seat_is_ready(none));
  EXPECT_EQ(kelma_seat_start_recording(none, "x.kelrec"), -1);
  EXPECT_EQ(kelma_seat_stop_recording(none), -1);
  EXPECT_EQ(kelma_seat_load_profile(none, "x.json"), -1);
  EXPECT_STREQ(kelma_seat_get_backlog(none), "");
  EXPECT_EQ(kelma_seat_get_backlog_size(none), 0U);
  kelma_seat_clear_backlog(none);
  EXPECT_EQ(kelma_seat_set_log_callback(none, nullptr, nullptr), -1);
  kelma_telemetry telemetry{};
  telemetry.size = sizeof(telemetry);
  kelma_pose pose{};
  pose.size = sizeof(pose);
  kelma_cueing cueing{};
  cueing.size = sizeof(cueing);
  EXPECT_EQ(kelma_seat_write_telemetry(none, &telemetry), -1);
  EXPECT_EQ(kelma_seat_get_pose(none, &pose), -1);
  EXPECT_EQ(kelma_seat_set_cueing(none, &cueing), -1);
  EXPECT_EQ(kelma_seat_get_cueing(none, &cueing), -1);
  EXPECT_EQ(kelma_seat_stop_cueing(none), -1);
  EXPECT_EQ(kelma_seat_get_cueing_clamps(none), 0U);
  kelma_safety safety{};
  safety.size = sizeof(safety);
  EXPECT_EQ(kelma_seat_set_safety(none, &safety), -1);
  EXPECT_EQ(kelma_seat_get_safety(none, &safety), -1);
  uint64_t counts[KELMA_SAFETY_CUT_COUNTS] = {};
  EXPECT_EQ(kelma_seat_get_safety_cuts(none, counts, KELMA_SAFETY_CUT_COUNTS), -1);
  EXPECT_EQ(kelma_seat_stop(none), -1);
  EXPECT_EQ(kelma_seat_resume(none), -1);
  EXPECT_EQ(kelma_seat_get_stop_state(none), KELMA_STOP_NONE);
  kelma_seat_destroy(none);
}

// A handle that was never opened (and one closed again) answers as a KELMA object that is not
// open: every call, as the header and docs/api.md give them. It keeps what the host sets for its
// next open; it is not the null handle's "no instance".
TEST(SeatHandle, ANeverOpenedHandleAnswersAsAnObjectThatIsNotOpen) {
  const Seat seat = MakeSeat();
  ASSERT_NE(seat, nullptr);
  kelma_seat* s = seat.get();
  for (const char* when : {"never opened", "closed twice"}) {
    SCOPED_TRACE(when);
    _kelma_data_packet packet{};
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
    kelma_seat_set_origin_mode(s, true);
    EXPECT_TRUE(kelma_seat_get_origin_mode(s));
    kelma_seat_set_origin_mode(s, false);
    kelma_seat_set_axis_processing_mode(s, false);
    EXPECT_FALSE(kelma_seat_get_axis_processing_mode(s));
    kelma_seat_set_axis_processing_mode(s, true);
    EXPECT_EQ(kelma_seat_set_callback_update_function(s, nullptr), 0);
    EXPECT_EQ(kelma_seat_set_host_timeout(s, 10), -1);
    EXPECT_EQ(kelma_seat_set_host_timeout(s, 100), 0);
    EXPECT_EQ(kelma_seat_get_host_timeout(s), 100);
    EXPECT_EQ(kelma_seat_set_host_timeout(s, 0), 0);
    kelma_seat_set_reconnect(s, true);
    EXPECT_TRUE(kelma_seat_get_reconnect(s));
    kelma_seat_set_reconnect(s, false);
    EXPECT_EQ(kelma_seat_stop_recording(s), -1);
    EXPECT_EQ(kelma_seat_load_profile(s, ""), 0);
    EXPECT_EQ(kelma_seat_load_profile(s, nullptr), -1);
    kelma_telemetry telemetry{};
    telemetry.size = sizeof(telemetry);
    kelma_pose pose{};
    pose.size = sizeof(pose);
    kelma_cueing cueing{};
    cueing.size = sizeof(cueing);
    EXPECT_EQ(kelma_seat_get_pose(s, &pose), 0);
    EXPECT_EQ(pose.timeNs, 0);
    EXPECT_EQ(kelma_seat_get_cueing(s, &cueing), 0);
    EXPECT_EQ(kelma_seat_set_cueing(s, &cueing), 0);
    EXPECT_EQ(kelma_seat_write_telemetry(s, &telemetry), 0);
    EXPECT_EQ(kelma_seat_stop_cueing(s), 0);
    EXPECT_EQ(kelma_seat_get_cueing_clamps(s), 0U);
    EXPECT_EQ(kelma_seat_get_backlog_size(s), 0U) << kelma_seat_get_backlog(s);
    EXPECT_STREQ(kelma_seat_get_backlog(s), "");
    kelma_seat_clear_backlog(s);
    EXPECT_EQ(kelma_seat_set_log_callback(s, nullptr, nullptr), 0);
    EXPECT_EQ(kelma_seat_set_log_level_callback(s, nullptr, nullptr), 0);
    kelma_seat_info info{};
    EXPECT_EQ(kelma_seat_get_info(s, &info), -1);
    kelma_cycle_report reports[2]{};
    reports[0].size = sizeof(kelma_cycle_report);
    EXPECT_EQ(kelma_seat_read_cycles(s, reports, 2), 0);
    EXPECT_EQ(kelma_seat_select_serial(s, ""), 0);
    EXPECT_EQ(kelma_seat_select_port(s, ""), 0);
    EXPECT_EQ(kelma_seat_close(s), 0);
    EXPECT_EQ(kelma_seat_close(s), 0);
  }
}

TEST(SeatHandle, StateNames) {
  const struct {
    int state;
    const char* name;
  } cases[] = {
      {KELMA_STATE_NOT_OPEN, "Not open"},
      {KELMA_STATE_NO_DEVICE, "No KELMA"},
      {KELMA_STATE_UNKNOWN_DEVICE, "Unknown device"},
      {KELMA_STATE_ORIGIN_FAILED, "Origin failed"},
      {KELMA_STATE_ORIGIN_TIMEOUT, "Origin time-out"},
      {KELMA_STATE_SHUT_DOWN, "Shut down"},
      {KELMA_STATE_SERIAL_TIMEOUT, "Serial number time-out"},
      {KELMA_STATE_INITIAL, "Initial"},
      {KELMA_STATE_RUNNING, "Running"},
      {KELMA_STATE_STOPPED, "Stopped"},
      {KELMA_STATE_RESTART, "Restart"},
      {10, "Unknown state"},
      {-2, "Unknown state"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(kelma_state_name(c.state), c.name) << c.state;
  }
}

// Choices that cannot be used are refused with a message, and change nothing.
TEST(SeatHandle, BadChoicesAreRefusedAndLogged) {
  const struct {
    const char* name;
    bool serial;
    std::string text;
    const char* message;
  } cases[] = {
      {"64 bytes", true, std::string(64, 'A'),
       "The serial number to look for is longer than 63 bytes."},
      {"line feed", true, "KELMA\nSN", "The serial number to look for holds a control character."},
      {"tab", true, "KELMA\tSN", "The serial number to look for holds a control character."},
      {"delete", true, "KELMA\x7FSN", "The serial number to look for holds a control character."},
      {"long port", false, std::string(64, 'p'), "The port name is longer than 63 bytes."},
      {"control", false, "COM\r5", "The port name holds a control character."},
  };
  const Seat seat = MakeSeat();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kelma_seat_clear_backlog(seat.get());
    const int result = c.serial ? kelma_seat_select_serial(seat.get(), c.text.c_str())
                                : kelma_seat_select_port(seat.get(), c.text.c_str());
    EXPECT_EQ(result, KELMA_SEAT_BAD_ARGUMENT);
    EXPECT_EQ(SeatLines(seat.get()), (std::vector<std::string>{c.message}));
  }
  const char* const paths[] = {"/dev/ttyS0",   "\\\\.\\COM5", "C:COM1", "..",    "../ttyS0",
                               "pts/../ttyS0", "ttyUSB0/",    "a/./b",  "COM5\\"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(kelma_seat_select_port(seat.get(), path), KELMA_SEAT_BAD_ARGUMENT);
  }
  EXPECT_EQ(BacklogCount("The port name is a path; give the name as the seat list gives it."),
            std::size(paths));
  // 63 bytes are a serial number; "" and NULL clear the choice.
  EXPECT_EQ(kelma_seat_select_serial(seat.get(), std::string(63, 'A').c_str()), 0);
  EXPECT_EQ(kelma_seat_select_serial(seat.get(), ""), 0);
  EXPECT_EQ(kelma_seat_select_port(seat.get(), "COM5"), 0);
  EXPECT_EQ(kelma_seat_select_port(seat.get(), nullptr), 0);
}

// Two handles cannot choose one seat: the second gets a clear answer until the first lets go.
TEST(SeatHandle, TwoHandlesCannotChooseOneSeat) {
  Seat first = MakeSeat();
  const Seat second = MakeSeat();
  ASSERT_EQ(kelma_seat_select_serial(first.get(), "KELMA-SN-777"), 0);
  EXPECT_EQ(kelma_seat_select_serial(second.get(), "KELMA-SN-777"), KELMA_SEAT_TAKEN);
  EXPECT_EQ(SeatLines(second.get()),
            (std::vector<std::string>{
                "The seat with serial number KELMA-SN-777 is chosen by another handle already."}));
  ASSERT_EQ(kelma_seat_select_port(first.get(), "COM7"), 0);
  EXPECT_EQ(kelma_seat_select_port(second.get(), "COM7"), KELMA_SEAT_TAKEN);
  // The first's earlier choice was given up with its new one.
  EXPECT_EQ(kelma_seat_select_serial(second.get(), "KELMA-SN-777"), 0);
  first.reset();
  EXPECT_EQ(kelma_seat_select_port(second.get(), "COM7"), 0);
}

TEST(SeatHandle, TheListRefusesBadArguments) {
  kelma_seat_info info[2];
  EXPECT_EQ(kelma_seat_list(nullptr, 1, 10), KELMA_SEAT_BAD_ARGUMENT);
  EXPECT_EQ(kelma_seat_list(info, -1, 10), KELMA_SEAT_BAD_ARGUMENT);
  EXPECT_EQ(kelma_seat_list(info, 2, -1), KELMA_SEAT_BAD_ARGUMENT);
}

// Two simulated controllers with serial numbers of their own; the first is found by its serial
// number through its remembered-port file, the second by its port.
class SeatHandles : public ::testing::Test {
 protected:
  static sim::ControllerOptions WithSerial(const char* serial) {
    sim::ControllerOptions options;
    options.serialNumber = serial;
    return options;
  }

  void SetUp() override {
    // A start-up that fails would start a LAN discovery on every interface.
    if (std::getenv("KELMA_NETNS") == nullptr) {
      GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
    }
    const std::filesystem::path tmp = folder.folder();
    std::filesystem::create_directory(tmp / "Travenor");
    std::filesystem::permissions(tmp / "Travenor", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::ofstream(tmp / "Travenor" / "kelma_comport_KELMA-SN-000011.txt", std::ios::binary)
        << Below(left.SlavePath());
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("KELMA_RECORD");
    Debug::ClearBackLog();
    a = MakeSeat();
    b = MakeSeat();
    ASSERT_EQ(kelma_seat_select_serial(a.get(), "KELMA-SN-000011"), 0);
    ASSERT_EQ(kelma_seat_select_port(b.get(), Below(right.SlavePath()).c_str()), 0);
  }

  void TearDown() override {
    a.reset();
    b.reset();
    unsetenv("KELMA_RECORD");
  }

  PrivateFolder folder;
  sim::ControllerSim left{WithSerial("KELMA-SN-000011")};
  sim::ControllerSim right{WithSerial("KELMA-SN-000022")};
  Seat a;
  Seat b;
};

TEST_F(SeatHandles, EachHandleDrivesItsOwnController) {
  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  ASSERT_EQ(kelma_seat_open(b.get()), 0);
  EXPECT_EQ(kelma_seat_open(a.get()), -1);
  ASSERT_TRUE(
      WaitFor([&] { return kelma_seat_is_ready(a.get()) && kelma_seat_is_ready(b.get()); }));
  EXPECT_STREQ(kelma_seat_get_serial_number(a.get()), "KELMA-SN-000011");
  EXPECT_STREQ(kelma_seat_get_serial_number(b.get()), "KELMA-SN-000022");
  EXPECT_EQ(kelma_seat_get_state(a.get()), KELMA_STATE_RUNNING);

  const _kelma_data_packet up = Pitch(1.0F);
  const _kelma_data_packet down = Pitch(-1.0F);
  ASSERT_EQ(kelma_seat_write(a.get(), &up), 0);
  ASSERT_EQ(kelma_seat_write(b.get(), &down), 0);
  ASSERT_TRUE(left.WaitForCommand("p03FCFC80;"));
  ASSERT_TRUE(right.WaitForCommand("pFC030380;"));
  const std::vector<std::string> leftCommands = left.Commands();
  EXPECT_EQ(std::count(leftCommands.begin(), leftCommands.end(), "pFC030380;"), 0);

  // Choosing while open is refused.
  EXPECT_EQ(kelma_seat_select_serial(a.get(), "KELMA-SN-000099"), KELMA_SEAT_IS_OPEN);
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(b.get()), 0);
  EXPECT_EQ(kelma_seat_is_ready(a.get()), false);

  // Each handle's messages are its own; the library-wide backlog has both.
  for (kelma_seat* seat : {a.get(), b.get()}) {
    const std::vector<std::string> lines = SeatLines(seat);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Successfully connected to the KELMA."), 1);
    EXPECT_EQ(lines.back(), "KELMA thread has ended.");
    EXPECT_EQ(kelma_seat_get_backlog_size(seat), std::string(kelma_seat_get_backlog(seat)).size());
  }
  EXPECT_EQ(BacklogCount("Successfully connected to the KELMA."), 2U);
}

// Each seat cues from its own telemetry with its own parameters: the other seat's pose stays at
// rest, and a refused parameter is named in the refusing seat's messages only.
TEST_F(SeatHandles, EachSeatCuesItsOwnTelemetry) {
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  ASSERT_EQ(kelma_seat_get_cueing(a.get(), &parameters), 0);
  EXPECT_FLOAT_EQ(parameters.rotationWr[2], 2.5F);
  parameters.rotationWr[2] = 1.0F;
  ASSERT_EQ(kelma_seat_set_cueing(a.get(), &parameters), 0);
  kelma_cueing other{};
  other.size = sizeof(other);
  ASSERT_EQ(kelma_seat_get_cueing(b.get(), &other), 0);
  EXPECT_FLOAT_EQ(other.rotationWr[2], 2.5F);

  const unsigned int bLogged = kelma_seat_get_backlog_size(b.get());
  kelma_cueing wrong = parameters;
  wrong.tiltWn = 0.0F;
  EXPECT_EQ(kelma_seat_set_cueing(a.get(), &wrong), -1);
  EXPECT_NE(std::string(kelma_seat_get_backlog(a.get())).find("tiltWn"), std::string::npos);
  EXPECT_EQ(kelma_seat_get_backlog_size(b.get()), bLogged);
  kelma_cueing shorter = parameters;
  shorter.size = sizeof(shorter) - 4;
  EXPECT_EQ(kelma_seat_set_cueing(a.get(), &shorter), -1);
  ASSERT_EQ(kelma_seat_get_cueing(a.get(), &other), 0);
  EXPECT_FLOAT_EQ(other.rotationWr[2], 1.0F);

  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  ASSERT_EQ(kelma_seat_open(b.get()), 0);
  ASSERT_TRUE(
      WaitFor([&] { return kelma_seat_is_ready(a.get()) && kelma_seat_is_ready(b.get()); }));
  kelma_telemetry telemetry{};
  telemetry.size = sizeof(telemetry);
  telemetry.rateYaw = 0.2F;
  kelma_pose pose{};
  pose.size = sizeof(pose);
  ASSERT_TRUE(WaitFor([&] {
    kelma_seat_write_telemetry(a.get(), &telemetry);
    return kelma_seat_get_pose(a.get(), &pose) == 0 && pose.yaw > 0.05F;
  }));
  EXPECT_GT(pose.timeNs, 0);
  // The other seat sends its written packets alone: a sentinel pitch arrives, its pose has no yaw.
  const _kelma_data_packet down = Pitch(-1.0F);
  ASSERT_EQ(kelma_seat_write(b.get(), &down), 0);
  ASSERT_TRUE(right.WaitForCommand("pFC030380;"));
  kelma_pose still{};
  still.size = sizeof(still);
  ASSERT_TRUE(
      WaitFor([&] { return kelma_seat_get_pose(b.get(), &still) == 0 && still.pitch < 0; }));
  EXPECT_EQ(still.yaw, 0.0F);
  kelma_telemetry wrongTelemetry = telemetry;
  wrongTelemetry.size = 8;
  EXPECT_EQ(kelma_seat_write_telemetry(b.get(), &wrongTelemetry), -1);
  EXPECT_EQ(kelma_seat_get_cueing_clamps(a.get()), 0U);
  EXPECT_EQ(kelma_seat_stop_cueing(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(b.get()), 0);
}

// The background open returns before the search and ends ready; a Close during it returns.
TEST_F(SeatHandles, TheBackgroundOpenFollowsWithReadiness) {
  // The start step waits for its reply: the state reads the start-up as under way meanwhile.
  sim::ControllerOptions slow = left.Options();
  slow.silentFor = {"c;"};
  left.SetOptions(slow);
  ASSERT_EQ(kelma_seat_open_async(a.get()), 0);
  ASSERT_TRUE(left.WaitForCommand("c;"));
  EXPECT_EQ(kelma_seat_get_state(a.get()), KELMA_STATE_INITIAL);
  EXPECT_FALSE(kelma_seat_is_ready(a.get()));
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  left.SetOptions(WithSerial("KELMA-SN-000011"));
  ASSERT_EQ(kelma_seat_open_async(a.get()), 0);
  ASSERT_TRUE(WaitFor([&] { return kelma_seat_is_ready(a.get()); }));
  EXPECT_EQ(kelma_seat_get_state(a.get()), KELMA_STATE_RUNNING);
  EXPECT_STREQ(kelma_seat_get_serial_number(a.get()), "KELMA-SN-000011");
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  EXPECT_EQ(kelma_seat_open_async(b.get()), 0);
  EXPECT_EQ(kelma_seat_close(b.get()), 0);
}

// KELMA_RECORD with a placeholder: each seat records to its own file; a path without one is
// taken by the first seat only.
TEST_F(SeatHandles, KelmaRecordNamesEachSeatsOwnFile) {
  const std::filesystem::path base = folder.path();
  setenv("KELMA_RECORD", (base / "ride-{serial}.kelrec").c_str(), 1);
  // Read at every open.
  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  ASSERT_EQ(kelma_seat_open(b.get()), 0);
  EXPECT_TRUE(std::filesystem::exists(base / "ride-KELMA-SN-000011.kelrec"));
  EXPECT_TRUE(std::filesystem::exists(
      base / ("ride-" + Below(right.SlavePath()).replace(3, 1, "_") + ".kelrec")));
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(b.get()), 0);
  // A recording outlives a close; these are over now.
  EXPECT_EQ(kelma_seat_stop_recording(a.get()), 0);
  EXPECT_EQ(kelma_seat_stop_recording(b.get()), 0);

  setenv("KELMA_RECORD", (base / "one.kelrec").c_str(), 1);
  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  ASSERT_EQ(kelma_seat_open(b.get()), 0);
  const std::string refused =
      "Another seat records to " + (base / "one.kelrec").string() + " already; this seat does not.";
  const std::vector<std::string> lines = SeatLines(b.get());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 1);
  EXPECT_EQ(kelma_seat_start_recording(b.get(), (base / "one.kelrec").c_str()), -1);
  EXPECT_EQ(kelma_seat_stop_recording(a.get()), 0);
  // Given up by its recorder, the path can be taken.
  EXPECT_EQ(kelma_seat_start_recording(b.get(), (base / "one.kelrec").c_str()), 0);
}

// One recording file has one writer in this process, whatever path names it ("." and ".."
// parts, doubled separators, a linked folder, a hard link) and whoever asks (a seat, the
// library-wide instance): the second start is refused and logged, and nothing recorded is lost.
TEST_F(SeatHandles, ARecordingFileHasOneWriterWhateverItsSpelling) {
  namespace fs = std::filesystem;
  const fs::path base = folder.path();
  fs::create_directory(base / "rec");
  fs::create_directory_symlink(base / "rec", base / "linked");
  const std::string file = (base / "rec" / "one.rec").string();
  ASSERT_EQ(kelma_seat_start_recording(a.get(), file.c_str()), 0);
  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  ASSERT_TRUE(left.WaitForCommand("p80808080;"));
  const _kelma_data_packet up = Pitch(1.0F);
  ASSERT_EQ(kelma_seat_write(a.get(), &up), 0);
  ASSERT_TRUE(left.WaitForCommand("p03FCFC80;"));
  // Closed, the seat records nothing more, and its recording still holds the file.
  ASSERT_EQ(kelma_seat_close(a.get()), 0);
  const auto recorded = fs::file_size(file);
  ASSERT_GT(recorded, 16U);
  fs::create_hard_link(file, base / "hard.rec");
  const std::string spellings[] = {
      (base / "rec" / "." / "one.rec").string(),
      base.string() + "/rec//one.rec",
      (base / "rec" / ".." / "rec" / "one.rec").string(),
      (base / "linked" / "one.rec").string(),
      (base / "hard.rec").string(),
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    kelma_seat_clear_backlog(b.get());
    EXPECT_EQ(kelma_seat_start_recording(b.get(), spelling.c_str()), -1);
    const std::vector<std::string> lines = SeatLines(b.get());
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Another seat records to " + spelling + " already; this seat does not."),
              1);
    EXPECT_EQ(fs::file_size(file), recorded);
  }
  // The library-wide instance is refused it as well, and claims it once the seat lets go.
  ASSERT_EQ(kelmaOpen(), 0);
  EXPECT_EQ(kelmaStartRecording(spellings[0].c_str()), -1);
  EXPECT_EQ(fs::file_size(file), recorded);
  EXPECT_EQ(kelma_seat_stop_recording(a.get()), 0);
  EXPECT_EQ(fs::file_size(file), recorded);
  ASSERT_EQ(kelmaStartRecording(spellings[1].c_str()), 0);
  const auto header = fs::file_size(file);
  EXPECT_LT(header, recorded);
  EXPECT_EQ(kelma_seat_start_recording(b.get(), spellings[3].c_str()), -1);
  EXPECT_EQ(kelma_seat_start_recording(a.get(), file.c_str()), -1);
  EXPECT_GE(fs::file_size(file), header);
  EXPECT_EQ(kelmaStopRecording(), 0);
  EXPECT_EQ(kelmaClose(), 0);
  // Given up, the file is free for the next writer.
  EXPECT_EQ(kelma_seat_start_recording(b.get(), spellings[4].c_str()), 0);
  EXPECT_EQ(kelma_seat_stop_recording(b.get()), 0);
}

// Each seat takes its own profile; a refused file is told in that seat's backlog only.
TEST_F(SeatHandles, EachSeatLoadsItsOwnProfile) {
  const std::filesystem::path base = folder.path();
  const std::string good = (base / "left.json").string();
  const std::string bad = (base / "bad.json").string();
  std::ofstream(good) << "{\"version\": 1, \"inputs\": {\"pitch\": {\"gain\": 0.5}}}";
  std::ofstream(bad) << "{\"version\": 1, \"inputs\": {\"pitch\": {\"gain\": 5}}}";
  EXPECT_EQ(kelma_seat_load_profile(a.get(), nullptr), -1);
  ASSERT_EQ(kelma_seat_load_profile(a.get(), good.c_str()), 0);
  EXPECT_EQ(kelma_seat_load_profile(b.get(), bad.c_str()), -1);
  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  const std::string active = "The profile " + good + " is active.";
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> lines = SeatLines(a.get());
    return std::find(lines.begin(), lines.end(), active) != lines.end();
  }));
  const auto mentions = [](const std::vector<std::string>& lines, const std::string& path) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("The profile " + path) != std::string::npos;
    });
  };
  EXPECT_FALSE(mentions(SeatLines(a.get()), bad));
  EXPECT_TRUE(mentions(SeatLines(b.get()), bad));
  EXPECT_FALSE(mentions(SeatLines(b.get()), good));
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
}

// The library-wide log callback sees every seat's messages, the seat callback its own only.
TEST_F(SeatHandles, LogCallbacksSeeTheirMessages) {
  struct Seen {
    std::mutex lock;
    std::vector<std::string> messages;
  };
  Seen all;
  Seen own;
  const kelma_log_callback keep = [](const char* message, void* user) {
    auto* seen = static_cast<Seen*>(user);
    const std::lock_guard<std::mutex> guard(seen->lock);
    seen->messages.emplace_back(message);
  };
  kelma_set_log_callback(keep, &all);
  ASSERT_EQ(kelma_seat_set_log_callback(a.get(), keep, &own), 0);
  ASSERT_EQ(kelma_seat_open(a.get()), 0);
  ASSERT_EQ(kelma_seat_open(b.get()), 0);
  ASSERT_TRUE(
      WaitFor([&] { return kelma_seat_is_ready(a.get()) && kelma_seat_is_ready(b.get()); }));
  EXPECT_EQ(kelma_seat_close(a.get()), 0);
  EXPECT_EQ(kelma_seat_close(b.get()), 0);
  kelma_set_log_callback(nullptr, nullptr);
  EXPECT_EQ(own.messages, SeatLines(a.get()));
  EXPECT_EQ(
      std::count(all.messages.begin(), all.messages.end(), "Successfully connected to the KELMA."),
      2);
}

}  // namespace
}  // namespace KELMASDK

// What hosts no longer write by hand: waiting for ready, the models' names, the structs'
// initialisers, and the port list that opens nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "test_support/private_folder.h"

namespace KELMASDK {
namespace {

struct SeatDeleter {
  void operator()(kelma_seat* seat) const { kelma_seat_destroy(seat); }
};
using Seat = std::unique_ptr<kelma_seat, SeatDeleter>;

TEST(HostConveniences, ModelNamesFollowTheTable) {
  struct Case {
    int lan;
    int model;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, "four-axis"}, {0, 1, "HA"},      {0, 2, "six-axis"},  {0, -1, "unknown"},
      {0, -2, "unknown"},  {0, 3, "unknown"}, {1, 1, "four-axis"}, {1, 2, "six-axis"},
      {1, 3, "BRUMLEX"},   {1, 0, "unknown"}, {1, -1, "unknown"},  {7, 3, "BRUMLEX"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(kelma_model_name(c.lan, c.model), c.name) << c.lan << " " << c.model;
  }
}

TEST(HostConveniences, InitialisersSetTheSizeAndNothingElse) {
  const kelma_telemetry telemetry = KELMA_TELEMETRY_INIT;
  const kelma_pose pose = KELMA_POSE_INIT;
  const kelma_cueing cueing = KELMA_CUEING_INIT;
  const kelma_cycle_report report = KELMA_CYCLE_REPORT_INIT;
  EXPECT_EQ(telemetry.size, sizeof(kelma_telemetry));
  EXPECT_EQ(pose.size, sizeof(kelma_pose));
  EXPECT_EQ(cueing.size, sizeof(kelma_cueing));
  EXPECT_EQ(report.size, sizeof(kelma_cycle_report));
  kelma_telemetry zero{};
  zero.size = sizeof zero;
  EXPECT_EQ(std::memcmp(&telemetry, &zero, sizeof zero), 0);
  // The size makes it a valid argument as it is.
  kelma_cueing filled = KELMA_CUEING_INIT;
  Seat seat(kelma_seat_create());
  ASSERT_EQ(kelma_seat_get_cueing(seat.get(), &filled), 0);
  EXPECT_FLOAT_EQ(filled.tiltWn, 5.0F);
}

TEST(HostConveniences, BadArgumentsAreRefused) {
  EXPECT_EQ(kelma_seat_wait_ready(nullptr, 10), -1);
  Seat seat(kelma_seat_create());
  EXPECT_EQ(kelma_seat_wait_ready(seat.get(), -1), -1);
  EXPECT_EQ(kelmaWaitReady(10), -1);  // no library-wide instance
  kelma_seat_info info[2];
  EXPECT_EQ(kelma_seat_list_ports(nullptr, 1), KELMA_SEAT_BAD_ARGUMENT);
  EXPECT_EQ(kelma_seat_list_ports(info, -1), KELMA_SEAT_BAD_ARGUMENT);
  EXPECT_GE(kelma_seat_list_ports(nullptr, 0), 0);
  char text[8];
  EXPECT_EQ(kelma_profile_check(nullptr, text, sizeof text), -1);
}

// The lasting profiles folder follows the XDG base directory rules: an absolute
// XDG_CONFIG_HOME, else HOME/.config; the length is told even when the buffer is too small.
TEST(HostConveniences, TheProfilesFolderFollowsTheSettingsFolder) {
  struct Case {
    const char* config;  // XDG_CONFIG_HOME, or null for unset
    const char* home;
    const char* folder;  // null: none
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/kelma/profiles"},
      {"/cfg/", "/home/u", "/cfg/kelma/profiles"},
      {"relative", "/home/u", "/home/u/.config/kelma/profiles"},
      {nullptr, "/home/u", "/home/u/.config/kelma/profiles"},
      {nullptr, "not/absolute", nullptr},
  };
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::string config = savedConfig != nullptr ? savedConfig : "";
  const std::string home = savedHome != nullptr ? savedHome : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder != nullptr ? c.folder : "none");
    if (c.config != nullptr) {
      setenv("XDG_CONFIG_HOME", c.config, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    setenv("HOME", c.home, 1);
    char buffer[64];
    const int length = kelma_profile_folder(buffer, sizeof buffer);
    if (c.folder == nullptr) {
      EXPECT_EQ(length, -1);
      continue;
    }
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.folder)));
    EXPECT_STREQ(buffer, c.folder);
    char small[4];
    EXPECT_EQ(kelma_profile_folder(small, sizeof small), length);
    EXPECT_EQ(std::strlen(small), 3U);
  }
  savedConfig != nullptr ? setenv("XDG_CONFIG_HOME", config.c_str(), 1)
                         : unsetenv("XDG_CONFIG_HOME");
  savedHome != nullptr ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

class WaitReady : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start-up that fails would start a LAN discovery on every interface.
    if (std::getenv("KELMA_NETNS") == nullptr) {
      GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
    }
    setenv("TMPDIR", folder.path().c_str(), 1);
  }
  test_support::PrivateFolder folder;
};

TEST_F(WaitReady, ReturnsOnceReadyAndAtOnceWhenTheSeatStops) {
  sim::ControllerSim simulator;
  Seat found(kelma_seat_create());
  ASSERT_EQ(kelma_seat_select_port(found.get(), simulator.SlavePath().substr(5).c_str()), 0);
  EXPECT_EQ(kelma_seat_wait_ready(found.get(), 0), 0);  // not open: not running
  ASSERT_EQ(kelma_seat_open_async(found.get()), 0);
  EXPECT_EQ(kelma_seat_wait_ready(found.get(), 60000), 1);
  EXPECT_TRUE(kelma_seat_is_ready(found.get()));

  // No controller on the port: the seat stops running, and the wait ends with it, long before its
  // limit (the test's own time-out would end a wait that ran to it).
  Seat missing(kelma_seat_create());
  ASSERT_EQ(kelma_seat_select_port(missing.get(), "ttyNONE0"), 0);
  ASSERT_EQ(kelma_seat_open_async(missing.get()), 0);
  EXPECT_EQ(kelma_seat_wait_ready(missing.get(), 600000), 0);
  EXPECT_FALSE(kelma_seat_is_running(missing.get()));
}

// The port list adds the terminal of a simulator that registered itself, and opens nothing: the
// simulator records no command.
TEST_F(WaitReady, ThePortListHasARegisteredSimulatorAndSendsItNothing) {
  sim::ControllerSim simulator;
  const std::string terminal = simulator.SlavePath().substr(5);
  std::filesystem::create_directory(folder.path() + "/Travenor");
  std::filesystem::permissions(folder.path() + "/Travenor", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::FILE* file = std::fopen(
      (folder.path() + "/Travenor/kelma_simulator_" + std::to_string(getpid()) + ".txt").c_str(),
      "w");
  ASSERT_NE(file, nullptr);
  std::string stat;
  {
    std::FILE* own = std::fopen("/proc/self/stat", "r");
    char line[1024] = {};
    ASSERT_NE(std::fgets(line, sizeof line, own), nullptr);
    std::fclose(own);
    stat = std::strrchr(line, ')') + 2;
  }
  std::string start;
  for (int field = 3, at = 0; field <= 22; ++field) {
    const std::size_t end = stat.find(' ', static_cast<std::size_t>(at));
    if (field == 22) {
      start = stat.substr(static_cast<std::size_t>(at), end - static_cast<std::size_t>(at));
    }
    at = static_cast<int>(end + 1);
  }
  std::fprintf(file, "%s\n%ld\n%s\n", terminal.c_str(), static_cast<long>(getpid()), start.c_str());
  std::fclose(file);
  kelma_seat_info info[8];
  const int count = kelma_seat_list_ports(info, 8);
  ASSERT_EQ(count, 1);  // the sandbox lists no port of its own
  EXPECT_STREQ(info[0].port, terminal.c_str());
  EXPECT_EQ(info[0].model, -2);
  EXPECT_STREQ(info[0].serial_number, "");
  // Then the list that asks: it finds the simulator, whose first command is its query, so the
  // port list before it sent nothing.
  kelma_seat_info asked[8];
  ASSERT_EQ(kelma_seat_list(asked, 8, 2000), 1);
  EXPECT_STREQ(asked[0].serial_number, "KELMA-SN-000001");
  ASSERT_FALSE(simulator.Commands().empty());
  EXPECT_EQ(simulator.Commands().front(), "d;");
}

}  // namespace
}  // namespace KELMASDK

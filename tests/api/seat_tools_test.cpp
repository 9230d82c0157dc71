// The seat calls for tools: the virtual controller, the choice of links, and the replay of
// recorded cycles.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "test_support/private_folder.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

struct SeatDeleter {
  void operator()(kelma_seat* seat) const { kelma_seat_destroy(seat); }
};
using Seat = std::unique_ptr<kelma_seat, SeatDeleter>;

std::string Below(const std::string& devicePath) { return devicePath.substr(std::strlen("/dev/")); }

kelma_record Record(uint32_t flags) {
  kelma_record record{};
  record.size = sizeof(record);
  record.flags = flags;
  record.packet.speedAxis123 = record.packet.speedAxis4 = 0.8F;
  record.packet.accelAxis123 = record.packet.accelAxis4 = 0.5F;
  record.packet.axis1 = record.packet.axis2 = record.packet.axis3 = record.packet.axis4 = 0.5F;
  return record;
}

class SeatTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start-up that fails would start a LAN discovery on every interface.
    if (std::getenv("KELMA_NETNS") == nullptr) {
      GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
    }
    setenv("TMPDIR", folder.path().c_str(), 1);
    unsetenv("KELMA_RECORD");
  }

  static std::string Backlog(kelma_seat* seat) { return kelma_seat_get_backlog(seat); }

  PrivateFolder folder{"kelma-seat-tools"};
};

// The virtual controller of each model answers the start-up at once: the seat is ready, runs,
// and takes recorded cycles with their modes.
TEST_F(SeatTools, AVirtualControllerOfEachModelRunsTheSeat) {
  for (const int model : {0, 1, 2}) {
    Seat seat(kelma_seat_create());
    ASSERT_EQ(kelma_seat_select_virtual(seat.get(), model), 0);
    ASSERT_EQ(kelma_seat_select_links(seat.get(), KELMA_LINKS_SERIAL), 0);
    ASSERT_EQ(kelma_seat_open(seat.get()), 0);
    ASSERT_TRUE(WaitFor([&] { return kelma_seat_is_ready(seat.get()); })) << Backlog(seat.get());
    EXPECT_EQ(kelma_seat_get_state(seat.get()), KELMA_STATE_RUNNING);
    EXPECT_STREQ(kelma_seat_get_serial_number(seat.get()), "KELMA-SN-SIMULATED");
    // A choice cannot change while the seat is open.
    EXPECT_EQ(kelma_seat_select_virtual(seat.get(), -1), KELMA_SEAT_IS_OPEN);
    EXPECT_EQ(kelma_seat_select_links(seat.get(), KELMA_LINKS_LAN), KELMA_SEAT_IS_OPEN);

    struct Step {
      uint32_t flags;
      bool origin;
      bool axis;
    };
    const Step steps[] = {{KELMA_RECORD_AXIS_PROCESSING, false, true},
                          {KELMA_RECORD_PARKED, true, false},
                          {KELMA_RECORD_GENTLE_RESUME | KELMA_RECORD_AXIS_PROCESSING, false, true},
                          {KELMA_RECORD_ORIGIN_MODE, true, false}};
    for (const Step& step : steps) {
      const kelma_record record = Record(step.flags);
      ASSERT_EQ(kelma_seat_write_record(seat.get(), &record), 0);
      EXPECT_EQ(kelma_seat_get_origin_mode(seat.get()), step.origin) << step.flags;
      EXPECT_EQ(kelma_seat_get_axis_processing_mode(seat.get()), step.axis) << step.flags;
      // Each record is one cycle: the update thread takes it.
      EXPECT_TRUE(WaitFor([&] { return !kelma_seat_packet_waiting(seat.get()); })) << model;
    }
    EXPECT_TRUE(kelma_seat_is_running(seat.get()));
    EXPECT_EQ(kelma_seat_close(seat.get()), 0);
  }
}

TEST_F(SeatTools, BadChoicesAndRecordsAreRefused) {
  Seat seat(kelma_seat_create());
  for (const int links : {0, 4, 7, -1}) {
    EXPECT_EQ(kelma_seat_select_links(seat.get(), links), KELMA_SEAT_BAD_ARGUMENT) << links;
  }
  for (const int model : {-2, 3, 99}) {
    EXPECT_EQ(kelma_seat_select_virtual(seat.get(), model), KELMA_SEAT_BAD_ARGUMENT) << model;
  }
  EXPECT_EQ(kelma_seat_select_links(nullptr, KELMA_LINKS_SERIAL), KELMA_SEAT_NO_INSTANCE);
  EXPECT_EQ(kelma_seat_select_virtual(nullptr, 0), KELMA_SEAT_NO_INSTANCE);
  kelma_record record = Record(0);
  EXPECT_EQ(kelma_seat_write_record(nullptr, &record), -1);
  EXPECT_EQ(kelma_seat_write_record(seat.get(), nullptr), -1);
  record.size = sizeof(record) - 8;
  EXPECT_EQ(kelma_seat_write_record(seat.get(), &record), -1);
  EXPECT_FALSE(kelma_seat_packet_waiting(nullptr));
  // A closed seat keeps a written packet (as the initial one) for its first cycle.
  record.size = sizeof(record);
  EXPECT_EQ(kelma_seat_write_record(seat.get(), &record), 0);
  EXPECT_TRUE(kelma_seat_packet_waiting(seat.get()));
}

// Serial only: a port without a controller ends the start-up with its state, and no LAN
// discovery follows (nothing says LAN mode started).
TEST_F(SeatTools, SerialOnlyNeverStartsTheLanDiscovery) {
  sim::ControllerOptions options;
  options.silent = true;
  sim::ControllerSim silent(options);
  Seat seat(kelma_seat_create());
  ASSERT_EQ(kelma_seat_select_port(seat.get(), Below(silent.SlavePath()).c_str()), 0);
  ASSERT_EQ(kelma_seat_select_links(seat.get(), KELMA_LINKS_SERIAL), 0);
  ASSERT_EQ(kelma_seat_open(seat.get()), 0);
  ASSERT_TRUE(WaitFor([&] { return !kelma_seat_is_running(seat.get()); })) << Backlog(seat.get());
  EXPECT_EQ(kelma_seat_get_state(seat.get()), KELMA_STATE_UNKNOWN_DEVICE);
  EXPECT_TRUE(WaitFor([&] {
    return Backlog(seat.get()).find("KELMA thread has been stopped.") != std::string::npos ||
           Backlog(seat.get()).find("ended") != std::string::npos;
  })) << Backlog(seat.get());
  EXPECT_EQ(Backlog(seat.get()).find("LAN"), std::string::npos) << Backlog(seat.get());
  EXPECT_EQ(kelma_seat_close(seat.get()), 0);
}

// LAN only: no serial port is opened, not even the remembered one; the serial start-up reports
// that there is none, and the LAN discovery runs (it finds no unit in this namespace).
TEST_F(SeatTools, LanOnlyOpensNoSerialPort) {
  sim::ControllerSim controller;
  ASSERT_EQ(kelma_set_remembered_port(Below(controller.SlavePath()).c_str()), 0);
  Seat seat(kelma_seat_create());
  ASSERT_EQ(kelma_seat_select_links(seat.get(), KELMA_LINKS_LAN), 0);
  ASSERT_EQ(kelma_seat_open(seat.get()), 0);
  ASSERT_TRUE(WaitFor([&] { return !kelma_seat_is_running(seat.get()); })) << Backlog(seat.get());
  EXPECT_EQ(kelma_seat_get_state(seat.get()), KELMA_STATE_NO_DEVICE);
  EXPECT_NE(Backlog(seat.get()).find("LAN mode has been started."), std::string::npos)
      << Backlog(seat.get());
  EXPECT_EQ(kelma_seat_close(seat.get()), 0);
  EXPECT_EQ(controller.CommandCount(), 0U);
}

// The console runs the start-up on the calling thread, then passes raw commands and replies.
TEST_F(SeatTools, AConsoleSendsRawCommandsToAStartedController) {
  sim::ControllerSim controller;
  kelma_console* console = kelma_console_open(Below(controller.SlavePath()).c_str(), nullptr);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(kelma_console_state(console), KELMA_STATE_RUNNING);
  const std::size_t before = controller.CommandCount();
  EXPECT_EQ(kelma_console_send(console, "v;"), 0);
  char line[64] = {};
  EXPECT_EQ(kelma_console_receive(console, line, sizeof(line)), 1);
  EXPECT_EQ(std::string(line), controller.Options().version);
  // Nothing more: the link's time-out ends the wait.
  EXPECT_EQ(kelma_console_receive(console, line, sizeof(line)), 0);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(controller.CommandCount(), before + 1);
  // A reply cut to the buffer.
  EXPECT_EQ(kelma_console_send(console, "v;"), 0);
  char tiny[4];
  EXPECT_EQ(kelma_console_receive(console, tiny, sizeof(tiny)), 1);
  EXPECT_EQ(std::string(tiny), controller.Options().version.substr(0, 3));
  EXPECT_EQ(kelma_console_send(console, nullptr), -1);
  EXPECT_EQ(kelma_console_receive(console, nullptr, 10), -1);
  EXPECT_EQ(kelma_console_receive(console, line, 0), -1);
  kelma_console_close(console);
}

TEST_F(SeatTools, AConsoleWhoseControllerDidNotStartTakesNoCommand) {
  sim::ControllerOptions options;
  options.silent = true;
  sim::ControllerSim silent(options);
  kelma_console* console = kelma_console_open(Below(silent.SlavePath()).c_str(), nullptr);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(kelma_console_state(console), KELMA_STATE_UNKNOWN_DEVICE);
  const std::size_t before = silent.CommandCount();
  EXPECT_EQ(kelma_console_send(console, "v;"), -1);
  char line[16];
  EXPECT_EQ(kelma_console_receive(console, line, sizeof(line)), -1);
  EXPECT_EQ(silent.CommandCount(), before);
  kelma_console_close(console);

  EXPECT_EQ(kelma_console_open("/dev/ttyS0", nullptr), nullptr);
  EXPECT_EQ(kelma_console_open(nullptr, "SN\x01"), nullptr);
  EXPECT_EQ(kelma_console_state(nullptr), -1);
  EXPECT_EQ(kelma_console_send(nullptr, "v;"), -1);
  kelma_console_close(nullptr);
}

// A probe asks questions only and says why a port gave no controller.
TEST_F(SeatTools, APortProbeAsksQuestionsOnlyAndSaysWhyNothingAnswered) {
  sim::ControllerSim controller;
  sim::ControllerOptions silentOptions;
  silentOptions.silent = true;
  sim::ControllerSim silent(silentOptions);
  sim::ControllerOptions foreignOptions;
  foreignOptions.identification = "ACME-MODEM";
  sim::ControllerSim foreign(foreignOptions);

  kelma_port_answer answer{};
  answer.size = sizeof(answer);
  ASSERT_EQ(kelma_port_probe(Below(controller.SlavePath()).c_str(), &answer), 0);
  EXPECT_EQ(answer.answered, 1);
  EXPECT_EQ(answer.model, 0);
  EXPECT_STREQ(answer.model_name, "four-axis");
  EXPECT_STREQ(answer.identification, "KELMA-DEVICE");
  EXPECT_EQ(std::string(answer.firmware), controller.Options().version);
  EXPECT_EQ(std::string(answer.serial_number), controller.Options().serialNumber);
  EXPECT_EQ(controller.Commands(), (std::vector<std::string>{"d;", "v;", "key;"}));

  struct Case {
    std::string port;
    const char* reason;
  };
  const Case cases[] = {
      {Below(silent.SlavePath()), "no answer to \"d;\""},
      {Below(foreign.SlavePath()), "answered \"ACME-MODEM\": no KELMA controller"},
      {"ttyKELMANONE0", "cannot be opened (in use, gone, or no serial port)"},
  };
  for (const Case& c : cases) {
    answer = kelma_port_answer{};
    answer.size = sizeof(answer);
    ASSERT_EQ(kelma_port_probe(c.port.c_str(), &answer), 0) << c.port;
    EXPECT_EQ(answer.answered, 0) << c.port;
    EXPECT_STREQ(answer.reason, c.reason) << c.port;
  }
  EXPECT_EQ(foreign.Commands(), (std::vector<std::string>{"d;"}));

  // A port that an open seat drives is left alone.
  Seat seat(kelma_seat_create());
  ASSERT_EQ(kelma_seat_select_port(seat.get(), Below(controller.SlavePath()).c_str()), 0);
  ASSERT_EQ(kelma_seat_select_links(seat.get(), KELMA_LINKS_SERIAL), 0);
  ASSERT_EQ(kelma_seat_open(seat.get()), 0);
  ASSERT_TRUE(WaitFor([&] { return kelma_seat_is_ready(seat.get()); }));
  const std::size_t before = controller.CommandCount();
  answer.size = sizeof(answer);
  ASSERT_EQ(kelma_port_probe(Below(controller.SlavePath()).c_str(), &answer), 0);
  EXPECT_STREQ(answer.reason, "cannot be opened (in use, gone, or no serial port)");
  kelma_seat_close(seat.get());
  const std::vector<std::string> commands = controller.Commands();
  EXPECT_EQ(std::count(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                       std::string("d;")),
            0);

  answer.size = 4;
  EXPECT_EQ(kelma_port_probe("ttyS0", &answer), -1);
  answer.size = sizeof(answer);
  EXPECT_EQ(kelma_port_probe(nullptr, &answer), -1);
  EXPECT_EQ(kelma_port_probe("", &answer), -1);
  EXPECT_EQ(kelma_port_probe("/dev/ttyS0", &answer), -1);
  EXPECT_EQ(kelma_port_probe("ttyS0", nullptr), -1);
}

}  // namespace
}  // namespace KELMASDK

// The seat info, the cycle reports and the log-level callbacks through the exported functions:
// bad input, a seat handle on the controller simulator read by many threads at once, a closed
// and a reopened seat, and the levels of the messages of one seat's life.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "test_support/backlog.h"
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

TEST(SeatReports, BadInputIsRefused) {
  Seat seat(kelma_seat_create());
  kelma_cycle_report reports[4] = {};
  reports[0].size = sizeof(kelma_cycle_report);
  kelma_seat_info info{};
  EXPECT_EQ(kelma_seat_read_cycles(nullptr, reports, 4), -1);
  EXPECT_EQ(kelma_seat_get_info(nullptr, &info), -1);
  EXPECT_EQ(kelma_seat_get_info(seat.get(), nullptr), -1);
  EXPECT_EQ(kelma_seat_read_cycles(seat.get(), nullptr, 4), -1);
  for (const int capacity : {0, -1, -2147483647 - 1}) {
    EXPECT_EQ(kelma_seat_read_cycles(seat.get(), reports, capacity), -1) << capacity;
  }
  // The size is the stride: at least the struct, a multiple of 8, at most 4096.
  for (const uint32_t size : {0U, 4U, 191U, 196U, 4104U, 0xFFFFFFFFU}) {
    reports[0].size = size;
    EXPECT_EQ(kelma_seat_read_cycles(seat.get(), reports, 1), -1) << size;
  }
  reports[0].size = sizeof(kelma_cycle_report) + 8;
  EXPECT_EQ(kelma_seat_read_cycles(seat.get(), reports, 1), 0) << "a newer host's stride";
  reports[0].size = sizeof(kelma_cycle_report);
  EXPECT_EQ(kelma_seat_read_cycles(seat.get(), reports, 4), 0) << "never opened: nothing yet";
  EXPECT_EQ(kelma_seat_get_info(seat.get(), &info), -1) << "not open";
  EXPECT_EQ(kelma_seat_set_log_level_callback(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(kelma_seat_set_log_level_callback(seat.get(), nullptr, nullptr), 0);
  // The library-wide twins with no instance.
  EXPECT_EQ(kelmaReadCycles(reports, 4), -1);
  EXPECT_EQ(kelmaGetSeatInfo(&info), -1);
}

struct LevelRecord {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> seen;
  std::vector<kelma_seat*> seats;
  void Add(int level, const char* message, kelma_seat* seat) {
    const std::lock_guard<std::mutex> guard(mutex);
    seen.emplace_back(level, message);
    seats.push_back(seat);
  }
};

void RecordLevel(int level, const char* message, kelma_seat* seat, void* user) {
  static_cast<LevelRecord*>(user)->Add(level, message, seat);
}

class SeatOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start-up that fails would start a LAN discovery on every interface.
    if (std::getenv("KELMA_NETNS") == nullptr) {
      GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
    }
    const std::filesystem::path tmp = folder.folder();
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("KELMA_RECORD");
    Debug::ClearBackLog();
    seat.reset(kelma_seat_create());
    ASSERT_EQ(kelma_seat_select_port(seat.get(), Below(controller.SlavePath()).c_str()), 0);
  }
  void TearDown() override {
    seat.reset();
    kelma_set_log_level_callback(nullptr, nullptr);
  }

  void OpenAndWaitReady() {
    ASSERT_EQ(kelma_seat_open(seat.get()), 0);
    ASSERT_TRUE(WaitFor([&] { return kelma_seat_is_ready(seat.get()); }));
  }

  PrivateFolder folder;
  sim::ControllerSim controller;
  Seat seat;
};

TEST_F(SeatOnSimulator, InfoTellsThePortAndReadersOnManyThreadsShareTheReports) {
  OpenAndWaitReady();
  kelma_seat_info info{};
  ASSERT_EQ(kelma_seat_get_info(seat.get(), &info), 0);
  EXPECT_EQ(std::string(info.port), Below(controller.SlavePath()));
  EXPECT_EQ(std::string(info.serial_number), "KELMA-SN-000001");
  EXPECT_EQ(std::string(info.identification), "KELMA-DEVICE");
  EXPECT_EQ(info.lan, 0);
  EXPECT_EQ(info.model, 0);

  constexpr int kReaders = 8;
  std::atomic<bool> writing{true};
  std::vector<std::vector<kelma_cycle_report>> taken(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      kelma_cycle_report batch[3];
      for (;;) {
        const bool last = !writing.load();
        batch[0].size = sizeof(kelma_cycle_report);
        const int count = kelma_seat_read_cycles(seat.get(), batch, 1 + r % 3);
        ASSERT_GE(count, 0);
        taken[r].insert(taken[r].end(), batch, batch + count);
        if (last && count == 0) {
          return;
        }
      }
    });
  }
  _kelma_data_packet packet{};
  packet.speedAxis123 = packet.accelAxis123 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  for (int i = 0; i < 300; ++i) {
    packet.pitch = static_cast<float>(i % 20) / 20.0F;
    ASSERT_EQ(kelma_seat_write(seat.get(), &packet), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(kelma_seat_close(seat.get()), 0);
  writing.store(false);
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(kelma_seat_get_info(seat.get(), &info), -1) << "closed";
  std::set<uint64_t> cycles;
  for (const auto& reports : taken) {
    for (const kelma_cycle_report& report : reports) {
      ASSERT_EQ(report.lost, 0U);
      ASSERT_TRUE(cycles.insert(report.cycle).second) << "cycle " << report.cycle << " twice";
    }
  }
  ASSERT_FALSE(cycles.empty());
  EXPECT_EQ(*cycles.begin(), 1U);
  EXPECT_EQ(*cycles.rbegin(), cycles.size()) << "every cycle read once, none lost";

  // The reports of a closed seat stay until it opens again; then its cycles count from 1.
  OpenAndWaitReady();
  kelma_cycle_report first{};
  first.size = sizeof first;
  ASSERT_TRUE(WaitFor([&] { return kelma_seat_read_cycles(seat.get(), &first, 1) == 1; }));
  EXPECT_EQ(first.cycle, 1U);
  EXPECT_EQ(first.lost, 0U);
}

TEST_F(SeatOnSimulator, LevelCallbacksGetTheLevelTheTextAndTheSeat) {
  LevelRecord library;
  LevelRecord own;
  kelma_set_log_level_callback(RecordLevel, &library);
  ASSERT_EQ(kelma_seat_set_log_level_callback(seat.get(), RecordLevel, &own), 0);
  OpenAndWaitReady();
  // A button report met by the next status read, then a controller that is gone.
  controller.SendRaw("KELMA-BUTTON\r\n");
  _kelma_data_packet packet{};
  packet.speedAxis123 = packet.accelAxis123 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  ASSERT_EQ(kelma_seat_write(seat.get(), &packet), 0);
  ASSERT_TRUE(WaitFor([&] { return BacklogCount("KELMA-BUTTON") == 1; }));
  controller.HangUp();
  ASSERT_TRUE(WaitFor([&] {
    kelma_seat_write(seat.get(), &packet);
    return !kelma_seat_is_running(seat.get());
  }));
  ASSERT_EQ(kelma_seat_close(seat.get()), 0);
  kelma_set_log_level_callback(nullptr, nullptr);

  // The seat's messages, every one with the seat, and the same texts as its backlog.
  std::vector<std::string> texts;
  for (const auto& [level, text] : own.seen) {
    texts.push_back(text);
  }
  std::vector<std::string> backlog;
  const std::string joined = kelma_seat_get_backlog(seat.get());
  for (std::size_t start = 0, end; (end = joined.find('\n', start)) != std::string::npos;
       start = end + 1) {
    backlog.push_back(joined.substr(start, end - start));
  }
  EXPECT_EQ(texts, backlog);
  EXPECT_TRUE(std::all_of(own.seats.begin(), own.seats.end(),
                          [&](kelma_seat* s) { return s == seat.get(); }));
  const auto levelOf = [&](const std::string& text) {
    for (const auto& [level, seen] : own.seen) {
      if (seen == text) {
        return level;
      }
    }
    return -1;
  };
  EXPECT_EQ(levelOf("KELMA thread has been started."), KELMA_LOG_INFO);
  EXPECT_EQ(levelOf("The KELMA is now ready to go."), KELMA_LOG_INFO);
  EXPECT_EQ(levelOf("KELMA-BUTTON"), KELMA_LOG_DEBUG);
  EXPECT_EQ(levelOf("TimeOut"), KELMA_LOG_WARNING);
  EXPECT_EQ(levelOf("Communication with KELMA has been lost."), KELMA_LOG_WARNING);
  EXPECT_EQ(levelOf("The KELMA actuator has shut down."), KELMA_LOG_ERROR);
  EXPECT_EQ(levelOf("KELMA thread has ended."), KELMA_LOG_INFO);
  // The library-wide callback had the seat's messages too, named by the same handle.
  ASSERT_GE(library.seen.size(), own.seen.size());
  EXPECT_NE(std::find(library.seats.begin(), library.seats.end(), seat.get()), library.seats.end());
}

}  // namespace
}  // namespace KELMASDK

// The cycle report ring on its own: what a slow reader is told, strides of newer hosts, and a
// writer racing readers on several threads (no report torn, none handed out twice, every one
// either read or counted lost).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/cycle_reports.h"

namespace KELMASDK {
namespace {

// A report whose fields all follow from its number, so that a torn copy shows.
kelma_cycle_report Numbered(uint64_t cycle) {
  kelma_cycle_report report{};
  report.size = sizeof report;
  report.cycle = cycle;
  report.timeNs = static_cast<int64_t>(cycle * 3);
  report.targets[5] = static_cast<float>(cycle % 1000);
  report.safetyCuts = ~cycle;
  return report;
}

bool Whole(const kelma_cycle_report& report) {
  return report.size == sizeof report && report.timeNs == static_cast<int64_t>(report.cycle * 3) &&
         report.targets[5] == static_cast<float>(report.cycle % 1000) &&
         report.safetyCuts == ~report.cycle;
}

int Read(CycleReportRing& ring, std::vector<kelma_cycle_report>& out) {
  return ring.Read(reinterpret_cast<unsigned char*>(out.data()), sizeof(kelma_cycle_report),
                   static_cast<int>(out.size()));
}

TEST(CycleReportRing, ASlowReaderGetsTheNewestRingfulAndTheCountOfTheRest) {
  CycleReportRing ring;
  std::vector<kelma_cycle_report> out(100);
  EXPECT_EQ(Read(ring, out), 0);
  for (uint64_t cycle = 1; cycle <= 5000; ++cycle) {
    ring.Write(Numbered(cycle));
  }
  std::vector<kelma_cycle_report> all;
  for (int count; (count = Read(ring, out)) > 0;) {
    all.insert(all.end(), out.begin(), out.begin() + count);
  }
  ASSERT_EQ(all.size(), CycleReportRing::kSlots);
  EXPECT_EQ(all.front().cycle, 5001 - CycleReportRing::kSlots);
  EXPECT_EQ(all.front().lost, 5000 - CycleReportRing::kSlots);
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_TRUE(Whole(all[i]));
    ASSERT_EQ(all[i].cycle, all.front().cycle + i);
    ASSERT_EQ(all[i].lost, i == 0 ? all[i].lost : 0U);
  }
  ring.Write(Numbered(5001));
  ASSERT_EQ(Read(ring, out), 1);
  EXPECT_EQ(out[0].lost, 0U);
  ring.Write(Numbered(5002));
  ring.DropUnread();
  EXPECT_EQ(Read(ring, out), 0) << "a new run forgets the last one's unread reports";
}

TEST(CycleReportRing, ALongerStrideGetsTheReportAndZerosBeyondIt) {
  CycleReportRing ring;
  ring.Write(Numbered(1));
  ring.Write(Numbered(2));
  constexpr std::size_t kStride = sizeof(kelma_cycle_report) + 64;
  std::vector<unsigned char> bytes(3 * kStride, 0xAB);
  ASSERT_EQ(ring.Read(bytes.data(), kStride, 3), 2);
  for (int i = 0; i < 2; ++i) {
    kelma_cycle_report report;
    std::memcpy(&report, bytes.data() + i * kStride, sizeof report);
    EXPECT_TRUE(Whole(report));
    EXPECT_EQ(report.cycle, static_cast<uint64_t>(i + 1));
    for (std::size_t b = sizeof report; b < kStride; ++b) {
      ASSERT_EQ(bytes[i * kStride + b], 0) << "byte " << b;
    }
  }
  EXPECT_EQ(bytes[2 * kStride], 0xAB) << "nothing beyond the reports read";
}

TEST(CycleReportRing, ReadersOnManyThreadsShareTheReportsAndNoneIsTorn) {
  CycleReportRing ring;
  constexpr uint64_t kWritten = 200'000;
  constexpr int kReaders = 4;
  std::atomic<bool> done{false};
  std::vector<std::vector<kelma_cycle_report>> taken(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      std::vector<kelma_cycle_report> out(7 + r);
      for (;;) {
        const bool last = done.load();
        const int count = Read(ring, out);
        taken[r].insert(taken[r].end(), out.begin(), out.begin() + count);
        if (last && count == 0) {
          return;
        }
      }
    });
  }
  for (uint64_t cycle = 1; cycle <= kWritten; ++cycle) {
    ring.Write(Numbered(cycle));
  }
  done.store(true);
  for (std::thread& reader : readers) {
    reader.join();
  }
  std::set<uint64_t> seen;
  uint64_t lost = 0;
  for (const auto& reports : taken) {
    uint64_t previous = 0;
    for (const kelma_cycle_report& report : reports) {
      ASSERT_TRUE(Whole(report)) << "cycle " << report.cycle;
      ASSERT_GT(report.cycle, previous) << "each reader gets them in order";
      previous = report.cycle;
      ASSERT_TRUE(seen.insert(report.cycle).second) << "cycle " << report.cycle << " twice";
      lost += report.lost;
    }
  }
  EXPECT_EQ(seen.size() + lost, kWritten) << "every report read or counted lost";
}

}  // namespace
}  // namespace KELMASDK

// The stamps that host threads read for telemetry, turned into the monotonic clock's time on
// another thread, checked against the monotonic clock itself.
#include "platform/stamp_clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"

namespace KELMASDK::platform {
namespace {

// Far below what a wrong rate or a wrong sign shows over the 30 ms between reading a stamp and
// converting it (tens of milliseconds), far above what a preemption of the test adds.
constexpr int64_t kToleranceNs = 500'000;

struct Bracketed {
  int64_t beforeNs;
  uint64_t stamp;
  int64_t afterNs;
};

Bracketed ReadBracketed() {
  const int64_t before = MonotonicNowNs();
  const uint64_t stamp = ReadStamp();
  return Bracketed{before, stamp, MonotonicNowNs()};
}

class StampClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rate is known once the library has been loaded for a millisecond.
    SleepForNs(2'000'000);
  }
};

// The moment a stamp stands for lies within the two clock readings around it.
void ExpectWithin(const Bracketed& read, int64_t ns) {
  EXPECT_GE(ns, read.beforeNs - kToleranceNs);
  EXPECT_LE(ns, read.afterNs + kToleranceNs);
}

TEST_F(StampClock, StampsReadBeforeAndAfterTheScaleConvertToTheMomentTheyWereRead) {
  const Bracketed before = ReadBracketed();
  SleepForNs(30'000'000);
  const StampScale scale = ReadStampScale();
  SleepForNs(30'000'000);
  const Bracketed after = ReadBracketed();
  ExpectWithin(before, StampToNs(scale, before.stamp));
  ExpectWithin(after, StampToNs(scale, after.stamp));
  EXPECT_LT(StampToNs(scale, before.stamp), scale.ns);
  EXPECT_GT(StampToNs(scale, after.stamp), scale.ns);
}

TEST_F(StampClock, StampsFromAnotherThreadConvertOnTheUpdateThreadsScale) {
  Bracketed read{};
  std::thread host([&read] { read = ReadBracketed(); });
  host.join();
  SleepForNs(5'000'000);
  ExpectWithin(read, StampToNs(ReadStampScale(), read.stamp));
}

}  // namespace
}  // namespace KELMASDK::platform

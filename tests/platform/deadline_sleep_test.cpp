/*
 * Checks that a deadline in nanoseconds stops at the largest int64_t instead of overflowing, that
 * a sleep does not end early, and that the monotonic clock does not run backwards.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/clock.h"

namespace KELMASDK {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(DeadlineSleep, DeadlineSaturatesAtTheLargestTime) {
  EXPECT_EQ(platform::DeadlineAfter(100, 5), 105);
  EXPECT_EQ(platform::DeadlineAfter(kMax - 10, 5), kMax - 5);
  // The sum would be one past the largest value, so it stays at kMax.
  EXPECT_EQ(platform::DeadlineAfter(kMax - 10, 11), kMax);
  EXPECT_EQ(platform::DeadlineAfter(1, kMax), kMax);
  EXPECT_EQ(platform::DeadlineAfter(kMax, kMax), kMax);
}

TEST(DeadlineSleep, SleepsAtLeastUntilTheDeadline) {
  const int64_t before = platform::MonotonicNowNs();
  platform::SleepForNs(5'000'000);
  EXPECT_GE(platform::MonotonicNowNs() - before, 5'000'000);
  // A deadline in the past returns at once.
  platform::SleepUntilNs(before);
}

TEST(DeadlineSleep, MonotonicClockNeverGoesBack) {
  int64_t last = platform::MonotonicNowNs();
  for (int i = 0; i < 10000; ++i) {
    const int64_t now = platform::MonotonicNowNs();
    // Equal readings pass, as two calls may fall within one clock tick.
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace KELMASDK

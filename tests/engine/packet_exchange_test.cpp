#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "platform/clock.h"
#include "platform/wake.h"

namespace KELMASDK {
namespace {

_kelma_data_packet PacketWith(float axis1) {
  _kelma_data_packet p = InitialPacket();
  p.axis1 = axis1;
  return p;
}

class ExchangeTest : public ::testing::Test {
 protected:
  ClientContext context{Environment{}};
  PacketExchange& exchange = *context.exchange;
};

TEST_F(ExchangeTest, ConstructionStoresTheInitialPacketAsNew) {
  EXPECT_TRUE(exchange.newData.load());
  EXPECT_FALSE(exchange.stopRequested.load());
  _kelma_data_packet p{};
  exchange.LoadSlot(p);
  const _kelma_data_packet initial = InitialPacket();
  EXPECT_EQ(std::memcmp(&p, &initial, sizeof(p)), 0);
  EXPECT_TRUE(context.axisProcessing.load());
  EXPECT_FALSE(context.originMode.load());
  EXPECT_FALSE(context.running.load());
  EXPECT_EQ(context.links.lan.unit.lanSocket.load(), 0U);
}

TEST_F(ExchangeTest, OnlyTheLatestOfTwoWritesIsTaken) {
  const _kelma_data_packet first = PacketWith(0.1F);
  const _kelma_data_packet second = PacketWith(0.2F);
  ASSERT_EQ(Write(context, &first), 0);
  ASSERT_EQ(Write(context, &second), 0);
  std::unique_lock<std::mutex> lock(exchange.updateMutex);
  _kelma_data_packet taken{};
  EXPECT_EQ(exchange.TakeLatest(lock, taken), TakeResult::Packet);
  EXPECT_EQ(taken.axis1, 0.2F);
  EXPECT_FALSE(exchange.newData.load());
}

TEST_F(ExchangeTest, NullPacketIsRefusedAndChangesNothing) {
  exchange.newData.store(false);
  const uint32_t wakes = exchange.wakeUp.Read();
  EXPECT_EQ(Write(context, nullptr), -1);
  EXPECT_FALSE(exchange.newData.load());
  EXPECT_EQ(exchange.wakeUp.Read(), wakes);
}

TEST_F(ExchangeTest, ModeSettersWakeOnlyForOriginMode) {
  exchange.newData.store(false);
  SetAxisProcessingMode(context, false);
  EXPECT_FALSE(context.axisProcessing.load());
  EXPECT_FALSE(exchange.newData.load());
  SetOriginMode(context, true);
  EXPECT_TRUE(context.originMode.load());
  EXPECT_TRUE(exchange.newData.load());
}

TEST_F(ExchangeTest, CloseWithoutThreadReturnsAtOnceAndRepeats) {
  EXPECT_EQ(Close(context), 0);
  EXPECT_EQ(Close(context), 0);
  EXPECT_TRUE(exchange.stopRequested.load());
}

TEST_F(ExchangeTest, CallbackIsSetAndRemovedUnderTheMutex) {
  static std::atomic<int> calls{0};
  SetCallbackUpdateFunction(context, [] { ++calls; });
  ASSERT_NE(context.updateCallback, nullptr);
  context.updateCallback();
  EXPECT_EQ(calls.load(), 1);
  SetCallbackUpdateFunction(context, nullptr);
  EXPECT_EQ(context.updateCallback, nullptr);
}

TEST_F(ExchangeTest, WriteDoesNotWaitForAHeldUpdateMutex) {
  std::unique_lock<std::mutex> held(exchange.updateMutex);
  const _kelma_data_packet p = PacketWith(0.3F);
  // Would deadlock if Write took the mutex.
  EXPECT_EQ(Write(context, &p), 0);
  SetOriginMode(context, false);
}

TEST_F(ExchangeTest, AWaitingConsumerIsWokenByWriteAndByStop) {
  exchange.newData.store(false);
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(exchange.updateMutex);
    _kelma_data_packet p{};
    while (exchange.TakeLatest(lock, p) == TakeResult::Packet) {
      ++taken;
    }
  });
  const _kelma_data_packet p = PacketWith(0.4F);
  Write(context, &p);
  while (taken.load() == 0) {
    std::this_thread::yield();
  }
  EXPECT_EQ(Close(context), 0);  // no update thread registered: sets the stop and wakes
  consumer.join();
}

// How the stress consumer below waits.
struct StressCase {
  const char* name;
  // Untimed waits only, or a short deadline after each packet (so that time-outs race the
  // writers' wakes) and a far one after each time-out (which only a wake can end).
  bool timed;
  // Writers pause for a moment after this many writes each, so that the consumer runs out of
  // work and waits (0: no pauses).
  int pauseEvery;
};

constexpr StressCase kStressCases[] = {
    {.name = "untimed", .timed = false, .pauseEvery = 0},
    {.name = "untimed, pausing writers", .timed = false, .pauseEvery = 16},
    {.name = "timed, pausing writers", .timed = true, .pauseEvery = 16},
};

// Many writers against a consumer that holds updateMutex for long stretches, as a slow serial
// cycle does. Each writer writes an increasing sequence; the consumer must always see a whole
// packet (all fields from one write) and, once the writers are done, must be woken for the last
// write: a lost wake-up would leave it waiting and the final check below would time out. In the
// timed case the last write comes only once the consumer has timed out with nothing to take, so
// that it wakes a consumer in a wait with a far deadline.
TEST(ExchangeStressTest, ManyWritersAgainstASlowConsumer) {
  constexpr int kWriters = 6;
  constexpr int kWritesEach = 4000;
  constexpr int64_t kFarNs = 3'600'000'000'000;
  for (const StressCase& c : kStressCases) {
    SCOPED_TRACE(c.name);
    ClientContext context{Environment{}};
    PacketExchange& exchange = *context.exchange;
    exchange.newData.store(false);
    std::atomic<bool> writersDone{false};
    std::atomic<int> finalSeen{-1};
    std::atomic<int> torn{0};
    std::atomic<int> deadlinesPassed{0};
    std::atomic<bool> waitingFar{false};

    std::thread consumer([&] {
      std::unique_lock<std::mutex> lock(exchange.updateMutex);
      uint64_t random = 0x9E3779B97F4A7C15ULL;
      int64_t deadline = platform::kNoDeadlineNs;
      for (;;) {
        _kelma_data_packet p{};
        waitingFar.store(deadline - platform::MonotonicNowNs() > kFarNs / 2);
        const TakeResult result = exchange.TakeLatest(lock, p, deadline);
        // Read after the take: the last packet, written once the writers are done, is then
        // always seen as the last.
        const bool done = writersDone.load();
        if (result == TakeResult::Stop) {
          return;
        }
        if (result == TakeResult::DeadlinePassed) {
          ++deadlinesPassed;
          deadline = platform::MonotonicNowNs() + kFarNs;
          continue;
        }
        if (p.commandCount != p.commandStride || p.axis1 != static_cast<float>(p.commandCount)) {
          ++torn;
        }
        if (done) {
          finalSeen.store(p.commandCount);
        }
        if (c.timed) {
          // 0 to 255 µs ahead, now and then already past.
          random ^= random << 13;
          random ^= random >> 7;
          random ^= random << 17;
          deadline =
              platform::MonotonicNowNs() + static_cast<int64_t>(random % 256) * 1'000 - 8'000;
        }
        // A long cycle with the mutex held.
        lock.unlock();
        lock.lock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        _kelma_data_packet p = InitialPacket();
        for (int i = 0; i < kWritesEach; ++i) {
          const int value = w * kWritesEach + i;
          p.commandCount = value;
          p.commandStride = value;
          p.axis1 = static_cast<float>(value);
          std::memset(p.commandData, value & 0xFF, sizeof(p.commandData));
          Write(context, &p);
          if (c.pauseEvery > 0 && i % c.pauseEvery == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          }
        }
      });
    }
    for (std::thread& writer : writers) {
      writer.join();
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    writersDone.store(true);
    if (c.timed) {
      // Once the consumer has taken what the writers left and its short deadline has passed,
      // it waits with a far one.
      while (!(waitingFar.load() && exchange.wakeUp.Waiters() > 0) &&
             std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_GT(deadlinesPassed.load(), 0);
    }
    _kelma_data_packet last = InitialPacket();
    last.commandCount = last.commandStride = -7;
    last.axis1 = -7.0F;
    Write(context, &last);

    while (finalSeen.load() != -7 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(finalSeen.load(), -7);
    EXPECT_EQ(torn.load(), 0);
    Close(context);
    consumer.join();
  }
}

// What TakeLatest answers when it need not wait: work that waits wins over a deadline already
// past, and a stop wins over a packet.
TEST_F(ExchangeTest, TakeLatestWithoutWaiting) {
  struct Case {
    bool newData;
    bool stop;
    TakeResult expected;
  };
  constexpr Case kCases[] = {
      {.newData = false, .stop = false, .expected = TakeResult::DeadlinePassed},
      {.newData = true, .stop = false, .expected = TakeResult::Packet},
      {.newData = false, .stop = true, .expected = TakeResult::Stop},
      {.newData = true, .stop = true, .expected = TakeResult::Stop},
  };
  const _kelma_data_packet written = PacketWith(0.6F);
  exchange.StoreSlot(written);
  std::unique_lock<std::mutex> lock(exchange.updateMutex);
  for (const Case& c : kCases) {
    exchange.newData.store(c.newData);
    exchange.stopRequested.store(c.stop);
    _kelma_data_packet p = PacketWith(0.1F);
    const int64_t past = platform::MonotonicNowNs() - 1;
    EXPECT_EQ(exchange.TakeLatest(lock, p, past), c.expected);
    // Only a taken packet touches the copy and clears newData.
    const bool taken = c.expected == TakeResult::Packet;
    EXPECT_EQ(p.axis1, taken ? 0.6F : 0.1F);
    EXPECT_EQ(exchange.newData.load(), c.newData && !taken);
  }
  exchange.stopRequested.store(false);
}

double Median(std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  return static_cast<double>(values[values.size() / 2]);
}

// With nothing arriving, a timed wait ends at its deadline: never before it, and late by no
// more than a plain sleep to a deadline is on this system (compared by their medians, with a
// margin for a busy machine).
TEST_F(ExchangeTest, WithNothingArrivingTheDeadlineIsMet) {
  constexpr int kTrials = 7;
  constexpr int64_t kAheadNs = 10'000'000;
  constexpr int64_t kMarginNs = 2'000'000;
  exchange.newData.store(false);
  std::vector<int64_t> waitLate;
  std::vector<int64_t> sleepLate;
  std::unique_lock<std::mutex> lock(exchange.updateMutex);
  for (int i = 0; i < kTrials; ++i) {
    _kelma_data_packet p{};
    const int64_t deadline = platform::MonotonicNowNs() + kAheadNs;
    ASSERT_EQ(exchange.TakeLatest(lock, p, deadline), TakeResult::DeadlinePassed);
    const int64_t woke = platform::MonotonicNowNs();
    ASSERT_GE(woke, deadline);
    waitLate.push_back(woke - deadline);

    const int64_t sleepDeadline = platform::MonotonicNowNs() + kAheadNs;
    platform::SleepUntilNs(sleepDeadline);
    sleepLate.push_back(platform::MonotonicNowNs() - sleepDeadline);
  }
  EXPECT_LE(Median(waitLate), Median(sleepLate) + kMarginNs)
      << "timed wait late by " << Median(waitLate) << " ns, sleep by " << Median(sleepLate);
}

// The Write path makes its wake system call only when the update thread waits for it.
TEST_F(ExchangeTest, WriteWakesTheSystemOnlyForAWaitingConsumer) {
  exchange.newData.store(false);
  const _kelma_data_packet p = PacketWith(0.7F);
  const uint32_t before = exchange.wakeUp.SystemWakes();
  ASSERT_EQ(Write(context, &p), 0);
  EXPECT_EQ(exchange.wakeUp.SystemWakes(), before);

  exchange.newData.store(false);
  std::atomic<bool> took{false};
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(exchange.updateMutex);
    _kelma_data_packet taken{};
    took.store(exchange.TakeLatest(lock, taken) == TakeResult::Packet);
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (exchange.wakeUp.Waiters() == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  ASSERT_EQ(Write(context, &p), 0);
  consumer.join();
  EXPECT_TRUE(took.load());
  EXPECT_EQ(exchange.wakeUp.SystemWakes(), before + 1);
}

}  // namespace
}  // namespace KELMASDK

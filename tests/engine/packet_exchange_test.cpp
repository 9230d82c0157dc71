#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/client_context.h"
#include "engine/client_operations.h"

namespace KELMASDK {
namespace {

_kelma_data_packet PacketWith(float axis1) {
  _kelma_data_packet p = InitialPacket();
  p.axis1 = axis1;
  return p;
}

// A consumer that does what the update thread does with the exchange.
_kelma_data_packet TakeLatest(PacketExchange& exchange, std::unique_lock<std::mutex>& lock) {
  exchange.WaitForWork(lock);
  exchange.newData.store(false);
  _kelma_data_packet packet{};
  exchange.LoadSlot(packet);
  return packet;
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
  EXPECT_EQ(context.lan.lanSocket.load(), 0U);
}

TEST_F(ExchangeTest, OnlyTheLatestOfTwoWritesIsTaken) {
  const _kelma_data_packet first = PacketWith(0.1F);
  const _kelma_data_packet second = PacketWith(0.2F);
  ASSERT_EQ(Write(context, &first), 0);
  ASSERT_EQ(Write(context, &second), 0);
  std::unique_lock<std::mutex> lock(exchange.updateMutex);
  EXPECT_EQ(TakeLatest(exchange, lock).axis1, 0.2F);
  EXPECT_FALSE(exchange.newData.load());
}

TEST_F(ExchangeTest, NullPacketIsRefusedAndChangesNothing) {
  exchange.newData.store(false);
  const uint32_t wakes = exchange.wakeUp.load();
  EXPECT_EQ(Write(context, nullptr), -1);
  EXPECT_FALSE(exchange.newData.load());
  EXPECT_EQ(exchange.wakeUp.load(), wakes);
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
    for (;;) {
      exchange.WaitForWork(lock);
      if (exchange.stopRequested.load()) {
        return;
      }
      exchange.newData.store(false);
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

// Many writers against a consumer that holds updateMutex for long stretches, as a slow serial
// cycle does. Each writer writes an increasing sequence; the consumer must always see a whole
// packet (all fields from one write) and, once the writers are done, must be woken for the last
// write: a lost wake-up would leave it waiting and the final check below would time out.
TEST_F(ExchangeTest, StressManyWritersAgainstASlowConsumer) {
  constexpr int kWriters = 6;
  constexpr int kWritesEach = 4000;
  exchange.newData.store(false);
  std::atomic<bool> writersDone{false};
  std::atomic<int> finalSeen{-1};
  std::atomic<int> torn{0};

  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(exchange.updateMutex);
    for (;;) {
      exchange.WaitForWork(lock);
      if (exchange.stopRequested.load()) {
        return;
      }
      const bool done = writersDone.load();
      exchange.newData.store(false);
      _kelma_data_packet p{};
      exchange.LoadSlot(p);
      if (p.commandCount != p.commandStride || p.axis1 != static_cast<float>(p.commandCount)) {
        ++torn;
      }
      if (done) {
        finalSeen.store(p.commandCount);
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
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  writersDone.store(true);
  _kelma_data_packet last = InitialPacket();
  last.commandCount = last.commandStride = -7;
  last.axis1 = -7.0F;
  Write(context, &last);

  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (finalSeen.load() != -7 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(finalSeen.load(), -7);
  EXPECT_EQ(torn.load(), 0);
  Close(context);
  consumer.join();
}

}  // namespace
}  // namespace KELMASDK

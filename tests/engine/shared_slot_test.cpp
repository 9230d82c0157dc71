// A shared slot (the flat functions' instance, an object's connection), borrowed by many
// threads while another publishes and withdraws what it holds: no borrower ever sees an instance
// after it was deleted (ASan) and no access races (TSan), and a stream of borrowers cannot keep a
// withdrawal waiting.
#include "engine/shared_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace KELMASDK {
namespace {

constexpr uint64_t kAlive = 0xA11CEA11CEA11CEULL;

struct Counted {
  explicit Counted(int n) : number(n) {}
  ~Counted() { alive = 0; }
  uint64_t alive = kAlive;
  int number;
};

TEST(SharedSlot, BorrowersGetTheInstanceOrNoneWhileItIsReplaced) {
  SharedSlot<Counted> shared;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> seen{0};
  std::atomic<uint64_t> empty{0};
  std::vector<std::thread> borrowers;
  for (int t = 0; t < 16; ++t) {
    borrowers.emplace_back([&] {
      while (!stop.load()) {
        const auto current = shared.Borrow();
        if (!current) {
          empty.fetch_add(1);
          continue;
        }
        // Read twice, so that a deletion during the borrow would be seen.
        ASSERT_EQ(current->alive, kAlive);
        std::this_thread::yield();
        ASSERT_EQ(current->alive, kAlive);
        seen.fetch_add(1);
      }
    });
  }
  for (int round = 0; round < 100; ++round) {
    ASSERT_EQ(shared.Current(), nullptr);
    auto* created = new Counted(round);
    EXPECT_EQ(shared.Replace(created), nullptr);
    EXPECT_EQ(shared.Current(), created);
    // Some borrowers see this instance before it goes.
    const uint64_t before = seen.load();
    while (seen.load() < before + 16) {
      std::this_thread::yield();
    }
    EXPECT_EQ(shared.Replace(nullptr), created);
    EXPECT_EQ(shared.Current(), nullptr);
    delete created;
  }
  stop.store(true);
  for (std::thread& thread : borrowers) {
    thread.join();
  }
  EXPECT_GT(empty.load(), 0U);
  EXPECT_EQ(shared.Borrow().get(), nullptr);
}

// An object replaced by the next, as a new run's connection replaces the last: a borrower always
// gets one of them, alive.
TEST(SharedSlot, AReplacementNeverShowsNone) {
  SharedSlot<Counted> shared;
  shared.Replace(new Counted(0));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> seen{0};
  std::vector<std::thread> borrowers;
  for (int t = 0; t < 16; ++t) {
    borrowers.emplace_back([&] {
      while (!stop.load()) {
        const auto current = shared.Borrow();
        ASSERT_TRUE(current);
        ASSERT_EQ(current->alive, kAlive);
        seen.fetch_add(1);
      }
    });
  }
  for (int round = 1; round <= 100; ++round) {
    const uint64_t before = seen.load();
    while (seen.load() < before + 16) {
      std::this_thread::yield();
    }
    delete shared.Replace(new Counted(round));
  }
  stop.store(true);
  for (std::thread& thread : borrowers) {
    thread.join();
  }
  EXPECT_EQ(shared.Current()->number, 100);
  delete shared.Replace(nullptr);
}

}  // namespace
}  // namespace KELMASDK

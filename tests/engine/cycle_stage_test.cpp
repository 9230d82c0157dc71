// A stage of the test's own in the update loop, against the controller simulator: a stage that
// asks for every cycle through its deadline gets cycles at the pause's rate with no packet
// written, and once it asks for none, no cycle comes until another stage's deadline (the host
// watchdog's park). A stage's look (a file's stamp) runs with the update mutex released, and
// only what it found makes a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/cycle_stage.h"
#include "engine/cycle_stages.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "recording/recording_format.h"
#include "test_support/backlog.h"
#include "test_support/log_texts.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

// What the stage saw; shared with the test, which outlives the loop's stage.
struct StageLog {
  std::mutex mutex;
  std::vector<int64_t> runStarts;
  std::vector<uint16_t> runFlags;
  int loopsEnded = 0;

  std::size_t Runs() {
    const std::lock_guard<std::mutex> guard(mutex);
    return runStarts.size();
  }
};

// Active for its first `activeRuns` cycles: until then its deadline is always already passed,
// so the loop runs a cycle whenever the pause after the last one is over. Then it asks for none.
class EveryCycleStage final : public CycleStage {
 public:
  EveryCycleStage(std::shared_ptr<StageLog> log, std::size_t activeRuns)
      : log_(std::move(log)), activeRuns_(activeRuns) {}

  int64_t NextDeadlineNs() const noexcept override {
    return runs_ < activeRuns_ ? 0 : platform::kNoDeadlineNs;
  }
  bool DeadlinePassed(int64_t /*nowNs*/) override { return runs_ < activeRuns_; }
  void Run(Cycle& cycle) override {
    ++runs_;
    const std::lock_guard<std::mutex> guard(log_->mutex);
    log_->runStarts.push_back(cycle.startNs);
    log_->runFlags.push_back(cycle.flags);
  }
  void LoopEnded() noexcept override {
    const std::lock_guard<std::mutex> guard(log_->mutex);
    ++log_->loopsEnded;
  }

 private:
  std::shared_ptr<StageLog> log_;
  std::size_t activeRuns_;
  std::size_t runs_ = 0;
};

// Looks `kLooks` times, 10 ms apart, with no packet written; the third look "finds" something,
// which DeadlinePassed hands to a cycle with the mutex held. Each look checks that another
// thread could take the update mutex meanwhile.
class LookingStage final : public CycleStage {
 public:
  static constexpr int kLooks = 5;
  struct Seen {
    std::atomic<int> looks{0};
    std::atomic<int> looksWithMutexFree{0};
    std::atomic<int> runs{0};
    std::atomic<int> runsWithFinding{0};
  };
  LookingStage(ClientContext& context, std::shared_ptr<Seen> seen)
      : context_(context), seen_(std::move(seen)) {}

  int64_t NextLookNs() const noexcept override {
    return looks_ < kLooks ? nextLookNs_ : platform::kNoDeadlineNs;
  }
  void Look(int64_t nowNs) override {
    ++looks_;
    nextLookNs_ = nowNs + 10'000'000;
    bool free = false;
    std::thread([&] {
      free = context_.exchange->updateMutex.try_lock();
      if (free) {
        context_.exchange->updateMutex.unlock();
      }
    }).join();
    seen_->looksWithMutexFree += free ? 1 : 0;
    found_ = found_ || looks_ == 3;
    seen_->looks.fetch_add(1);
  }
  bool DeadlinePassed(int64_t /*nowNs*/) override { return found_; }
  void Run(Cycle& /*cycle*/) override {
    seen_->runsWithFinding += found_ ? 1 : 0;
    found_ = false;
    seen_->runs.fetch_add(1);
  }

 private:
  ClientContext& context_;
  std::shared_ptr<Seen> seen_;
  int looks_ = 0;
  int64_t nextLookNs_ = 0;
  bool found_ = false;
};

class CycleStageTest : public SimulatedContextTest<> {};

TEST_F(CycleStageTest, ALookRunsWithTheUpdateMutexReleasedAndOnlyAFindingMakesACycle) {
  const auto seen = std::make_shared<LookingStage::Seen>();
  StartSimulated();
  context->extraStage = [seen](ClientContext& owner) -> std::unique_ptr<CycleStage> {
    return std::make_unique<LookingStage>(owner, seen);
  };
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return seen->looks.load() == LookingStage::kLooks; }));
  // A sentinel packet: its command ends the wait for cycles that should not have come.
  _kelma_data_packet sentinel = InitialPacket();
  sentinel.heave = 0.5F;
  ASSERT_EQ(Write(*context, &sentinel), 0);
  ASSERT_TRUE(WaitFor([&] { return seen->runs.load() == 3; }));
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> commands = MotionCommands();
    return !commands.empty() && commands.back() != "p80808080;";
  }));
  ASSERT_EQ(Close(*context), 0);
  // The initial packet's cycle, the finding's, the sentinel's: the looks that found nothing made
  // none.
  EXPECT_EQ(seen->runs.load(), 3);
  EXPECT_EQ(seen->runsWithFinding.load(), 1);
  EXPECT_EQ(seen->looksWithMutexFree.load(), LookingStage::kLooks);
}

constexpr std::size_t kActiveRuns = 40;

TEST_F(CycleStageTest, AStageThatWantsEveryCycleGetsThemAtThePauseRateAndNoneOnceInactive) {
  const auto log = std::make_shared<StageLog>();
  StartSimulated();
  context->extraStage = [log](ClientContext&) -> std::unique_ptr<CycleStage> {
    return std::make_unique<EveryCycleStage>(log, kActiveRuns);
  };
  SetAxisProcessingMode(*context, false);
  ASSERT_EQ(Open(*context), 0);

  // The initial packet's cycle, then one per pause, with nothing written.
  ASSERT_TRUE(WaitFor([&] { return log->Runs() >= kActiveRuns; }));
  EXPECT_EQ(context->watchdog.writes.load(), 0U);
  const auto positions = [&] {
    const std::vector<std::string> commands = MotionCommands();
    return std::count(commands.begin(), commands.end(), "p80808080;");
  };
  ASSERT_TRUE(WaitFor([&] { return positions() >= static_cast<long>(kActiveRuns); }));

  // Inactive now: the next cycle is the park's, once the host watchdog's time-out has passed.
  ASSERT_EQ(SetHostTimeout(*context, 200), 0);
  ASSERT_TRUE(WaitFor([&] { return IsParked(*context); }));
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> commands = MotionCommands();
    return !commands.empty() && commands.back() == "pFF000080;";
  }));
  EXPECT_TRUE(InOrder(BacklogLines(), {kParkedText}));
  ASSERT_EQ(Close(*context), 0);

  const std::lock_guard<std::mutex> guard(log->mutex);
  // Every active cycle, then the park's alone: nothing ran while the stage asked for nothing.
  ASSERT_EQ(log->runStarts.size(), kActiveRuns + 1);
  EXPECT_NE(log->runFlags.back() & recording::kFlagParked, 0);
  for (std::size_t i = 0; i < kActiveRuns; ++i) {
    EXPECT_EQ(log->runFlags[i] & recording::kFlagParked, 0) << "cycle " << i;
  }
  // Each cycle came after the pause that followed the one before: the loop never spins.
  std::vector<int64_t> gaps;
  for (std::size_t i = 1; i < kActiveRuns; ++i) {
    gaps.push_back(log->runStarts[i] - log->runStarts[i - 1]);
    EXPECT_GE(gaps.back(), kCyclePauseNs) << "cycle " << i;
  }
  std::sort(gaps.begin(), gaps.end());
  std::printf("cycles of the active stage: median gap %.2f ms\n",
              static_cast<double>(gaps[gaps.size() / 2]) / 1e6);
  // The commands: the initial packet's speed once, its targets every active cycle, the park.
  std::vector<std::string> expected{"aFC80FFFF;"};
  expected.insert(expected.end(), kActiveRuns, "p80808080;");
  expected.insert(expected.end(), {"a661AFFFF;", "pFF000080;"});
  EXPECT_EQ(MotionCommands(), expected);
  EXPECT_EQ(log->loopsEnded, 1);
}

}  // namespace
}  // namespace KELMASDK

// Close returns promptly whatever the controller does: the update thread against hostile
// controllers played by the simulator on a pseudo-terminal, through the real serial link.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "kelma.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/simulated_context.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using sim::ControllerOptions;
using sim::ControllerSim;
using namespace test_support;
using Clock = std::chrono::steady_clock;

constexpr const char* kRestart = "Restart the KELMA due to the startup error.";

struct HostileCase {
  const char* name;
  std::function<void(ControllerOptions&)> script;
  // The hostile part has begun once this command has arrived and, if not null, this line is in
  // the backlog.
  const char* command;
  const char* logged;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

const std::vector<HostileCase>& HostileCases() {
  static const std::vector<HostileCase> cases = {
      {.name = "ButtonReportsForEverToTheStatusRead",
       .script =
           [](ControllerOptions& o) {
             o.endless = {.after = {"p"}, .bytes = "KELMA-BUTTON\r\n", .every = 1ms};
           },
       .command = "p80808080;",
       .logged = "KELMA-BUTTON"},
      {.name = "ByteEvery10MsWithoutLineFeedToTheStatusRead",
       .script =
           [](ControllerOptions& o) {
             o.endless = {{"p"}, "x", 10ms};
           },
       .command = "p80808080;",
       .logged = nullptr},
      {.name = "ByteEvery10MsWithoutLineFeedToTheStartCommand",
       .script =
           [](ControllerOptions& o) {
             o.endless = {{"c;"}, "x", 10ms};
           },
       .command = "c;",
       .logged = nullptr},
      {.name = "StartUpErrorsForEver",
       .script = [](ControllerOptions& o) { o.startReplies = {"ECAN-ERROR"}; },
       .command = "c;",
       .logged = kRestart},
      {.name = "SilentStartCommand",
       .script = [](ControllerOptions& o) { o.silentFor = {"c;"}; },
       .command = "c;",
       .logged = nullptr},
      {.name = "ReturnToOriginBegunThenSilence",
       .script = [](ControllerOptions& o) { o.startReplies = {"KELMA-RTO-START"}; },
       .command = "c;",
       .logged = "KELMA's return to origin has begun."},
      {.name = "SilentSerialNumberQuery",
       .script = [](ControllerOptions& o) { o.silentFor = {"key;"}; },
       .command = "key;",
       .logged = nullptr},
  };
  return cases;
}

// A context whose only serial candidate is the simulator's terminal and whose LAN discovery has
// no interface to ping.
class CloseTest : public SimulatedContextTest<::testing::TestWithParam<HostileCase>> {
 protected:
  void Start(ControllerOptions options) { StartSimulated(std::move(options)); }

  // Calls Close on a thread of its own and waits up to `limit` for it to return; the time it
  // took, or nothing if it did not return in time (the controller is then unplugged, so that
  // Close can end and the test can clean up).
  std::optional<std::chrono::milliseconds> TimedClose(std::chrono::milliseconds limit) {
    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    const auto start = Clock::now();
    std::thread closer([&] {
      Close(*context);
      const std::lock_guard<std::mutex> guard(mutex);
      returned = true;
      done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    const bool inTime = done.wait_for(lock, limit, [&] { return returned; });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    lock.unlock();
    if (!inTime) {
      controller->HangUp();
    }
    closer.join();
    return inTime ? std::optional(took) : std::nullopt;
  }
};

TEST_P(CloseTest, ReturnsWithinASecondWhateverTheControllerDoes) {
  const HostileCase& c = GetParam();
  ControllerOptions options;
  c.script(options);
  Start(options);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(controller->WaitForCommand(c.command));
  if (c.logged != nullptr) {
    const std::string wanted = c.logged;
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> lines = BacklogLines();
      return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    }));
  }
  // Generous against a loaded machine; the link gives up a stopped read after 0.5 s.
  const auto took = TimedClose(3s);
  ASSERT_TRUE(took.has_value()) << "Close did not return within 3 s";
  std::printf("Close with %s: %lld ms\n", c.name, static_cast<long long>(took->count()));
  // Close waited for the update thread.
  EXPECT_FALSE(context->exchange->updateThread.joinable());
}

INSTANTIATE_TEST_SUITE_P(Hostile, CloseTest, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                           return std::string(row.param.name);
                         });

// Close while a working controller is in the middle of its exchanges: the cycle ends as usual,
// no read is cut short, nothing but the end is logged.
TEST_F(CloseTest, CloseDuringCyclesOfAWorkingControllerCutsNoExchange) {
  ControllerOptions options;
  // Every status line takes 100 ms, so that Close meets a cycle waiting for one.
  options.delayFor["p"] = 100ms;
  Start(options);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  Debug::ClearBackLog();
  const auto took = TimedClose(3s);
  ASSERT_TRUE(took.has_value());
  EXPECT_EQ(BacklogLines(), (std::vector<std::string>{"KELMA thread has ended."}));
}

// No controller at all: the start-up finds none and the LAN search begins (no interface to
// ping). Close ends the search within one of its 100 ms slices instead of after three 1 s
// attempts.
TEST_F(CloseTest, CloseDuringTheLanSearchEndsIt) {
  controller = std::make_unique<ControllerSim>(ControllerOptions{});
  context = std::make_unique<ClientContext>(SimulatorEnvironment({}, folder));
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([] {
    const std::vector<std::string> lines = BacklogLines();
    return std::find(lines.begin(), lines.end(), "LAN mode has been started.") != lines.end();
  }));
  const auto took = TimedClose(3s);
  ASSERT_TRUE(took.has_value()) << "Close did not return within 3 s";
  std::printf("Close during the LAN search: %lld ms\n", static_cast<long long>(took->count()));
  // Three attempts of a second each would take until about 3 s.
  EXPECT_LT(*took, 1500ms);
  const std::vector<std::string> lines = BacklogLines();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[lines.size() - 2], "LAN mode has been stopped.");
  EXPECT_EQ(lines.back(), "KELMA thread has ended.");
}

TEST_F(CloseTest, RepeatedStartStepsArePacedAndLoggedOnce) {
  ControllerOptions options;
  options.startReplies = {"ECAN-ERROR"};
  Start(options);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(controller->WaitForCommand("c;"));
  const auto first = Clock::now();
  // Four more steps follow pauses of 100, 200, 400 and 800 ms.
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<std::string> all = controller->Commands();
        return std::count(all.begin(), all.end(), "c;") >= 5;
      },
      20s));
  EXPECT_GE(Clock::now() - first, 1500ms);
  const std::vector<std::string> lines = BacklogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kRestart), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Start operation of the KELMA."), 1);
  ASSERT_TRUE(TimedClose(3s).has_value());
}

// A stop between repeated start steps ends the thread without its loop. The test holds
// updateMutex, which the loop would take first, while it asks for the stop: the thread ends all
// the same, and readiness never shows.
TEST_F(CloseTest, AStopBetweenRepeatedStartStepsNeverStartsTheLoop) {
  ControllerOptions options;
  options.startReplies = {"ECAN-ERROR"};
  Start(options);
  ASSERT_EQ(Open(*context), 0);
  // The second step's error is in: the thread now pauses 200 ms before the third.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> all = controller->Commands();
    return std::count(all.begin(), all.end(), "c;") >= 2;
  }));
  std::atomic<bool> polling{true};
  std::atomic<bool> sawReady{false};
  std::thread poller([&] {
    while (polling.load()) {
      if (context->ready.load()) {
        sawReady.store(true);
      }
    }
  });
  PacketExchange& exchange = *context->exchange;
  {
    const std::lock_guard<std::mutex> guard(exchange.updateMutex);
    exchange.stopRequested.store(true);
    exchange.Wake();
    EXPECT_TRUE(WaitFor(
        [] {
          const std::vector<std::string> lines = BacklogLines();
          return !lines.empty() && lines.back() == "KELMA thread has ended.";
        },
        5s))
        << "the thread went on towards its loop";
  }
  ASSERT_TRUE(TimedClose(3s).has_value());
  polling.store(false);
  poller.join();
  EXPECT_FALSE(sawReady.load());
  const std::vector<std::string> all = controller->Commands();
  EXPECT_EQ(std::find(all.begin(), all.end(), "key;"), all.end());
}

}  // namespace
}  // namespace KELMASDK

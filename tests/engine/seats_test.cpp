// Several seats in one process, end to end: objects with an identity of their own (the port or
// serial number they look for, the key of their remembered port, their own messages) against
// several controller simulators on pseudo-terminals. The serial candidates are only the
// simulators' current terminals, and the LAN discovery has no interface to ping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/safety_settings.h"
#include "engine/seat_survey.h"
#include "engine/status_queries.h"
#include "log/log.h"
#include "serial/port_discovery.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using sim::ControllerOptions;
using sim::ControllerSim;
using Clock = std::chrono::steady_clock;

constexpr const char* kConnected = "Successfully connected to the KELMA.";

std::string SerialOf(const ClientContext& context) {
  char buffer[64];
  CopySerialNumber(context, buffer, sizeof buffer);
  return buffer;
}

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(*c);
    }
  }
  return lines;
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::vector<std::string> SeatLines(ClientContext& context) {
  return Lines(context.log.Text().get());
}

// Three controllers with serial numbers of their own; the port list always names their current
// terminals, in the order given at construction.
class SeatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      ControllerOptions options;
      options.serialNumber = "KELMA-SN-00000" + std::to_string(i + 1);
      options.replugAfter = 0ms;
      controllers.push_back(std::make_unique<ControllerSim>(options));
    }
    Debug::ClearBackLog();
  }

  void TearDown() override {
    for (auto& context : contexts) {
      Close(*context);
    }
  }

  // Every simulator's current terminal, in a fixed or in the given order.
  std::function<std::vector<std::string>()> PortList(std::vector<int> order = {0, 1, 2}) {
    return [this, order] {
      std::vector<std::string> ports;
      for (const int i : order) {
        ports.push_back(controllers[static_cast<std::size_t>(i)]->PortName());
      }
      return ports;
    };
  }

  ClientContext& AddContext(Environment environment) {
    contexts.push_back(std::make_unique<ClientContext>(std::move(environment)));
    return *contexts.back();
  }

  Environment SeatEnvironment() {
    Environment environment = SimulatorEnvironment({}, folder);
    environment.listSerialPorts = PortList();
    return environment;
  }

  bool StartedUp(const ClientContext& context) {
    return WaitFor([&] { return !SerialOf(context).empty() || !context.running.load(); });
  }

  PrivateFolder folder;
  std::vector<std::unique_ptr<ControllerSim>> controllers;
  std::vector<std::unique_ptr<ClientContext>> contexts;
};

// Two objects that remember their ports under keys of their own keep their controllers: each
// run opens them in a new order, and each finds its remembered port before the list.
TEST_F(SeatsTest, RememberedPortKeysKeepEachObjectOnItsController) {
  Environment first = SeatEnvironment();
  first.portFileName = "seat_a.txt";
  Environment second = SeatEnvironment();
  second.portFileName = "seat_b.txt";
  ClientContext& a = AddContext(std::move(first));
  ClientContext& b = AddContext(std::move(second));
  std::mt19937 random(17);
  std::string serialA;
  std::string serialB;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<ClientContext*> order = {&a, &b};
    if (run > 0) {
      std::shuffle(order.begin(), order.end(), random);
    }
    for (ClientContext* context : order) {
      ASSERT_EQ(Open(*context), 0);
      ASSERT_TRUE(StartedUp(*context));
    }
    if (run == 0) {
      serialA = SerialOf(a);
      serialB = SerialOf(b);
      ASSERT_FALSE(serialA.empty());
      ASSERT_FALSE(serialB.empty());
      ASSERT_NE(serialA, serialB);
    }
    EXPECT_EQ(SerialOf(a), serialA);
    EXPECT_EQ(SerialOf(b), serialB);
    ASSERT_EQ(Close(*order[1]), 0);
    ASSERT_EQ(Close(*order[0]), 0);
  }
}

// Each object looks for a serial number of its own among all three ports: over 20 runs in
// shuffled order each drives its own controller, and each remembers its port under its number.
TEST_F(SeatsTest, ObjectsChosenBySerialNumberKeepTheirControllers) {
  const std::vector<int> wanted = {2, 0, 1};
  for (const int i : wanted) {
    Environment environment = SeatEnvironment();
    environment.serialNumber = controllers[static_cast<std::size_t>(i)]->Options().serialNumber;
    environment.portFileName = PortFileNameFor(environment.serialNumber);
    AddContext(std::move(environment));
  }
  std::mt19937 random(19);
  std::vector<std::size_t> order = {0, 1, 2};
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t k : order) {
      ASSERT_EQ(Open(*contexts[k]), 0);
    }
    for (std::size_t k = 0; k < contexts.size(); ++k) {
      ASSERT_TRUE(StartedUp(*contexts[k]));
      EXPECT_EQ(SerialOf(*contexts[k]),
                controllers[static_cast<std::size_t>(wanted[k])]->Options().serialNumber);
    }
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t k : order) {
      ASSERT_EQ(Close(*contexts[k]), 0);
    }
  }
  // The probes asked only who is there: the start command went to each controller from its
  // own object alone, once per run.
  for (const auto& controller : controllers) {
    const std::vector<std::string> commands = controller->Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "c;"), 20);
  }
  for (const int i : wanted) {
    const std::string serial = controllers[static_cast<std::size_t>(i)]->Options().serialNumber;
    EXPECT_TRUE(
        std::filesystem::exists(folder.path() / std::filesystem::path(PortFileNameFor(serial))));
  }
}

// A port of a controller that does not have the serial number looked for gets the
// identification and serial number queries, and nothing else.
TEST_F(SeatsTest, AnotherSerialNumberGetsOnlyTheQueries) {
  Environment environment = SeatEnvironment();
  environment.listSerialPorts = PortList({0, 1});
  environment.serialNumber = controllers[1]->Options().serialNumber;
  ClientContext& context = AddContext(std::move(environment));
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(StartedUp(context));
  EXPECT_EQ(SerialOf(context), controllers[1]->Options().serialNumber);
  EXPECT_EQ(controllers[0]->Commands(), (std::vector<std::string>{"d;", "key;"}));
}

// A serial number that no controller has: no start command anywhere, and the object reports
// that it found no controller it knows.
TEST_F(SeatsTest, ASerialNumberNobodyHasStartsNothing) {
  Environment environment = SeatEnvironment();
  environment.serialNumber = "KELMA-SN-999999";
  ClientContext& context = AddContext(std::move(environment));
  const std::size_t descriptors = OpenDescriptors();
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> lines = SeatLines(context);
    return std::find(lines.begin(), lines.end(), "KELMA thread has ended.") != lines.end();
  })) << BacklogText();
  for (const auto& controller : controllers) {
    EXPECT_EQ(controller->Commands(), (std::vector<std::string>{"d;", "key;"}));
  }
  EXPECT_FALSE(QueryRunning(context));
  // Every port probed was closed again.
  ASSERT_EQ(Close(context), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// An object given a port opens that port alone.
TEST_F(SeatsTest, AChosenPortIsTheOnlyOneOpened) {
  Environment environment = SeatEnvironment();
  environment.portName = controllers[2]->PortName();
  ClientContext& context = AddContext(std::move(environment));
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(StartedUp(context));
  EXPECT_EQ(SerialOf(context), controllers[2]->Options().serialNumber);
  EXPECT_EQ(controllers[0]->CommandCount(), 0U);
  EXPECT_EQ(controllers[1]->CommandCount(), 0U);
}

// A port that one object holds is neither probed nor opened by another: the second object
// takes the next controller, and the survey skips the held port.
TEST_F(SeatsTest, AHeldPortIsLeftAlone) {
  ClientContext& first = AddContext(SeatEnvironment());
  ASSERT_EQ(Open(first), 0);
  ASSERT_TRUE(StartedUp(first));
  ASSERT_EQ(SerialOf(first), controllers[0]->Options().serialNumber);
  ASSERT_TRUE(controllers[0]->WaitForCommand("p80808080;"));
  const std::size_t before = controllers[0]->Commands().size();

  ClientContext& second = AddContext(SeatEnvironment());
  ASSERT_EQ(Open(second), 0);
  ASSERT_TRUE(StartedUp(second));
  EXPECT_EQ(SerialOf(second), controllers[1]->Options().serialNumber);

  const std::vector<SeatFound> seats = SurveySeats(SeatEnvironment(), 5000);
  ASSERT_EQ(seats.size(), 1U);
  EXPECT_EQ(seats[0].port, controllers[2]->PortName());
  const std::vector<std::string> commands = controllers[0]->Commands();
  EXPECT_EQ(std::count(commands.begin() + static_cast<long>(before), commands.end(), "d;"), 0);
}

// The survey finds all three, with their identification, serial number and model, and sends
// nothing but the two queries.
TEST_F(SeatsTest, TheSurveyFindsEveryControllerWithTheQueriesOnly) {
  const std::vector<SeatFound> seats = SurveySeats(SeatEnvironment(), 10000);
  ASSERT_EQ(seats.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(seats[i].lan);
    EXPECT_EQ(seats[i].port, controllers[i]->PortName());
    EXPECT_EQ(seats[i].identification, std::string(sim::kDefaultIdentification));
    EXPECT_EQ(seats[i].serialNumber, controllers[i]->Options().serialNumber);
    EXPECT_EQ(seats[i].model, ModelFourAxis);
    EXPECT_EQ(controllers[i]->Commands(), (std::vector<std::string>{"d;", "key;"}));
  }
}

// A controller that does not answer "key;" is listed without a serial number, and the time
// limit ends the survey.
TEST_F(SeatsTest, TheSurveyKeepsItsTimeLimit) {
  ControllerOptions silent = controllers[0]->Options();
  silent.silentFor = {"key;"};
  controllers[0]->SetOptions(silent);
  const auto start = Clock::now();
  const std::vector<SeatFound> seats = SurveySeats(SeatEnvironment(), 300);
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_GE(seats.size(), 1U);
  EXPECT_EQ(seats[0].serialNumber, "");
}

// Each object's backlog holds its own messages; the library-wide one holds all of them.
TEST_F(SeatsTest, EachObjectHasItsOwnMessages) {
  ClientContext& a = AddContext(SeatEnvironment());
  ClientContext& b = AddContext(SeatEnvironment());
  ASSERT_EQ(Open(a), 0);
  ASSERT_TRUE(StartedUp(a));
  ASSERT_EQ(Open(b), 0);
  ASSERT_TRUE(StartedUp(b));
  ASSERT_TRUE(WaitFor([&] { return IsReady(a) && IsReady(b); }));
  for (ClientContext* context : {&a, &b}) {
    const std::vector<std::string> lines = SeatLines(*context);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kConnected), 1);
    EXPECT_EQ(lines.front(), "KELMA thread has been started.");
  }
  EXPECT_EQ(BacklogCount(kConnected), 2U);
  a.log.Clear();
  EXPECT_EQ(a.log.Size(), 0U);
  EXPECT_GT(b.log.Size(), 0U);
}

// The callback receives every message of its object once, in order, on the thread that logged
// it; it may read the library (a getter, the backlogs) without a deadlock.
TEST_F(SeatsTest, TheLogCallbackGetsEveryMessageOnceInOrder) {
  struct Seen {
    ClientContext* context = nullptr;
    std::mutex lock;
    std::vector<std::string> messages;
    std::atomic<int> reads{0};
  } seen;
  ClientContext& a = AddContext(SeatEnvironment());
  seen.context = &a;
  a.log.SetCallback(
      [](const char* message, void* user) {
        auto* s = static_cast<Seen*>(user);
        // Back into the library from the logging thread.
        s->reads += QueryState(*s->context) >= -1 ? 1 : 0;
        (void)s->context->log.Text();
        (void)Debug::GetBackLog();
        const std::lock_guard<std::mutex> guard(s->lock);
        s->messages.emplace_back(message);
      },
      &seen);
  ASSERT_EQ(Open(a), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(a); }));
  ASSERT_EQ(Close(a), 0);
  const std::lock_guard<std::mutex> guard(seen.lock);
  EXPECT_EQ(seen.messages, SeatLines(a));
  EXPECT_EQ(seen.messages.back(), "KELMA thread has ended.");
  EXPECT_EQ(seen.reads.load(), static_cast<int>(seen.messages.size()));
}

// A callback that blocks holds up its own object's logging thread only: the other object
// starts up meanwhile, and the host's writes to the blocked one return.
TEST_F(SeatsTest, ABlockingCallbackDelaysOnlyItsOwnSeat) {
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
  } gate;
  ClientContext& slow = AddContext(SeatEnvironment());
  ClientContext& quick = AddContext(SeatEnvironment());
  slow.log.SetCallback(
      [](const char*, void* user) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock<std::mutex> hold(g->lock);
        g->entered = true;
        g->changed.notify_all();
        g->changed.wait_for(hold, 20s, [g] { return g->open; });
      },
      &gate);
  ASSERT_EQ(Open(slow), 0);
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(hold, 20s, [&] { return gate.entered; }));
  }
  ASSERT_EQ(Open(quick), 0);
  EXPECT_TRUE(WaitFor([&] { return IsReady(quick); }));
  _kelma_data_packet packet{};
  EXPECT_EQ(Write(slow, &packet), 0);
  EXPECT_FALSE(IsReady(slow));
  {
    const std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  slow.log.SetCallback(nullptr, nullptr);
  EXPECT_TRUE(WaitFor([&] { return IsReady(slow); }));
}

// Unplugged and plugged in again on another terminal, a controller chosen by its serial number
// comes back to its own object, while the others keep running.
TEST_F(SeatsTest, AReplugComesBackToTheObjectThatChoseIt) {
  for (std::size_t i = 0; i < 3; ++i) {
    Environment environment = SeatEnvironment();
    environment.serialNumber = controllers[i]->Options().serialNumber;
    environment.portFileName = PortFileNameFor(environment.serialNumber);
    ClientContext& context = AddContext(std::move(environment));
    SetReconnect(context, true);
    ASSERT_EQ(Open(context), 0);
  }
  for (auto& context : contexts) {
    ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  }
  // The host writes all along: a cycle's status read finds the lost link.
  std::atomic<bool> writing{true};
  std::thread host([&] {
    float axis = 0.0F;
    while (writing.load()) {
      _kelma_data_packet packet{};
      packet.axis1 = axis;
      axis = axis > 0.5F ? 0.0F : axis + 0.01F;
      for (auto& context : contexts) {
        Write(*context, &packet);
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  struct Join {
    std::atomic<bool>& flag;
    std::thread& thread;
    ~Join() {
      flag.store(false);
      thread.join();
    }
  } join{writing, host};
  const std::string before = controllers[1]->SlavePath();
  const uint32_t published = contexts[1]->links.serial.connectionsPublished.load();
  const auto unplugged = Clock::now();
  controllers[1]->HangUp();
  ASSERT_TRUE(controllers[1]->WaitForPlugs(2));
  EXPECT_NE(controllers[1]->SlavePath(), before);
  // Found again by its serial number: the search every 2 s and the start-up.
  ASSERT_TRUE(
      WaitFor([&] { return contexts[1]->links.serial.connectionsPublished.load() > published; }));
  EXPECT_LT(Clock::now() - unplugged, 2500ms);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*contexts[1]); }));
  EXPECT_EQ(SerialOf(*contexts[1]), controllers[1]->Options().serialNumber);
  // The others kept their cycles going all the while: a packet every 10 ms, each cycle a
  // position and a speed command. A stall shared with the lost seat would show as a gap of a
  // status time-out (500 ms) or a search (2 s); 100 ms leaves room for a loaded machine.
  for (const std::size_t i : {0U, 2U}) {
    const std::vector<Clock::time_point> times = controllers[i]->CommandTimes();
    Clock::duration widest{};
    for (std::size_t k = 1; k < times.size(); ++k) {
      if (times[k] > unplugged) {
        widest = std::max(widest, times[k] - times[k - 1]);
      }
    }
    EXPECT_LT(widest, 100ms) << "controller " << i;
    controllers[i]->ClearCommands();
    EXPECT_TRUE(controllers[i]->WaitForCommands(4, 2s));
    EXPECT_TRUE(IsReady(*contexts[i]));
  }
  EXPECT_EQ(SerialOf(*contexts[0]), controllers[0]->Options().serialNumber);
  EXPECT_EQ(SerialOf(*contexts[2]), controllers[2]->Options().serialNumber);
}

// A controller that stops answering holds up its own object only: the others' cycles go on.
TEST_F(SeatsTest, AHangingSeatDoesNotSlowTheOthers) {
  for (std::size_t i = 0; i < 3; ++i) {
    Environment environment = SeatEnvironment();
    environment.portName = controllers[i]->PortName();
    AddContext(std::move(environment));
    ASSERT_EQ(Open(*contexts.back()), 0);
  }
  for (auto& context : contexts) {
    ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  }
  controllers[1]->SetSilent(true);
  controllers[1]->ClearCommands();
  _kelma_data_packet packet{};
  packet.speedAxis123 = 0.5F;
  // The hanging one waits for its status reply (500 ms a read); the others take a packet each
  // time it waits.
  ASSERT_EQ(Write(*contexts[1], &packet), 0);
  ASSERT_TRUE(controllers[1]->WaitForCommands(1));
  for (int round = 0; round < 10; ++round) {
    packet.pitch = round % 2 == 0 ? 0.5F : -0.5F;
    const std::size_t before0 = controllers[0]->CommandCount();
    const std::size_t before2 = controllers[2]->CommandCount();
    ASSERT_EQ(Write(*contexts[0], &packet), 0);
    ASSERT_EQ(Write(*contexts[2], &packet), 0);
    EXPECT_TRUE(controllers[0]->WaitForCommands(before0 + 1, 2s));
    EXPECT_TRUE(controllers[2]->WaitForCommands(before2 + 1, 2s));
  }
  // The hanging seat sent its one command and waited for a reply that never came.
  EXPECT_EQ(controllers[1]->CommandCount(), 1U);
}

// Seats opened at the same time, each looking for its own serial number through the same port
// list with nothing remembered: a port that another seat is probing at that moment is tried
// again once that probe has ended, so that every seat finds its controller in every run.
TEST_F(SeatsTest, SeatsOpenedTogetherAllFindTheirControllers) {
  // A fourth controller, and a serial number query that takes a moment: probes overlap.
  ControllerOptions fourth;
  fourth.serialNumber = "KELMA-SN-000004";
  fourth.replugAfter = 0ms;
  controllers.push_back(std::make_unique<ControllerSim>(fourth));
  for (auto& controller : controllers) {
    ControllerOptions options = controller->Options();
    options.delayFor = {{"key;", 20ms}};
    controller->SetOptions(options);
  }
  const std::vector<int> wanted = {3, 2, 1, 0};
  for (const int i : wanted) {
    Environment environment = SeatEnvironment();
    environment.listSerialPorts = PortList({0, 1, 2, 3});
    environment.serialNumber = controllers[static_cast<std::size_t>(i)]->Options().serialNumber;
    environment.portFileName = PortFileNameFor(environment.serialNumber);
    AddContext(std::move(environment));
  }
  constexpr int kRuns = 25;
  int misses = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Nothing remembered: every seat walks the list from its start.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      std::filesystem::remove(entry.path());
    }
    // Half the runs open in the background, half from threads of their own at once.
    if (run % 2 == 0) {
      for (auto& context : contexts) {
        ASSERT_EQ(OpenInBackground(*context), 0);
      }
    } else {
      std::vector<std::thread> openers;
      for (auto& context : contexts) {
        openers.emplace_back([&context] { EXPECT_EQ(Open(*context), 0); });
      }
      for (std::thread& opener : openers) {
        opener.join();
      }
    }
    for (std::size_t k = 0; k < contexts.size(); ++k) {
      // The serial number read, or the thread ended without it.
      ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> lines = SeatLines(*contexts[k]);
        return !SerialOf(*contexts[k]).empty() ||
               std::find(lines.begin(), lines.end(), "KELMA thread has ended.") != lines.end();
      }));
      const std::string expected =
          controllers[static_cast<std::size_t>(wanted[k])]->Options().serialNumber;
      if (SerialOf(*contexts[k]) != expected) {
        ++misses;
        ADD_FAILURE() << "seat " << k << " missed " << expected << ": state "
                      << QueryState(*contexts[k]);
      }
    }
    for (auto& context : contexts) {
      ASSERT_EQ(Close(*context), 0);
      context->log.Clear();
    }
  }
  EXPECT_EQ(misses, 0) << "of " << kRuns * static_cast<int>(contexts.size()) << " opens";
}

// The open that does not block: it returns before the search, which runs on the update thread;
// a Close during the search or the start-up returns within a second.
TEST_F(SeatsTest, OpenInBackgroundSearchesOnTheUpdateThread) {
  ClientContext& context = AddContext(SeatEnvironment());
  ASSERT_EQ(OpenInBackground(context), 0);
  EXPECT_EQ(OpenInBackground(context), -1);
  ASSERT_TRUE(WaitFor([&] { return IsReady(context); }));
  EXPECT_EQ(SerialOf(context), controllers[0]->Options().serialNumber);
}

TEST_F(SeatsTest, CloseDuringTheBackgroundSearchOrStartUpIsQuick) {
  struct Case {
    const char* name;
    const char* silentCommand;
  };
  for (const Case& c : {Case{"search", "d;"}, Case{"start-up", "c;"}}) {
    SCOPED_TRACE(c.name);
    ControllerOptions options = controllers[0]->Options();
    options.silentFor = {c.silentCommand};
    controllers[0]->SetOptions(options);
    controllers[0]->ClearCommands();
    Environment environment = SeatEnvironment();
    environment.listSerialPorts = PortList({0});
    ClientContext& context = AddContext(std::move(environment));
    ASSERT_EQ(OpenInBackground(context), 0);
    ASSERT_TRUE(controllers[0]->WaitForCommand(c.silentCommand));
    const auto start = Clock::now();
    ASSERT_EQ(Close(context), 0);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(IsReady(context));
  }
}

}  // namespace
}  // namespace KELMASDK

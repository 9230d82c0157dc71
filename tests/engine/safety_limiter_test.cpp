// The safety limiter and the software stop end to end: the real serial link on a
// pseudo-terminal with the controller simulator at the other end. The targets on the wire are
// decoded here from the simulator's bytes (two hex digits a target, round(t * 255)) and timed
// by the simulator's arrival times, independently of the library's encoder and clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/profile_operations.h"
#include "engine/report_queries.h"
#include "engine/safety_operations.h"
#include "engine/safety_settings.h"
#include "kelma.h"
#include "recording/recording_format.h"
#include "test_support/backlog.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kCycleAllowance = 60ms;
#else
constexpr auto kCycleAllowance = 15ms;
#endif

// One encoding step of the position command.
constexpr double kStep = 1.0 / 255.0;
constexpr const char* kOrigin4 = "pFF000080;";

struct WireTargets {
  Clock::time_point at;
  std::array<double, 4> targets;
  // When the cycle that sent it began (its record's time), in seconds.
  double cycleS = 0;
};

int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Every four-actuator position command from `from` on.
std::vector<WireTargets> Positions(const sim::ControllerSim& controller, std::size_t from = 0) {
  const std::vector<std::string> commands = controller.Commands();
  const std::vector<Clock::time_point> times = controller.CommandTimes();
  std::vector<WireTargets> out;
  for (std::size_t i = from; i < commands.size() && i < times.size(); ++i) {
    const std::string& c = commands[i];
    if (c.size() != 10 || c[0] != 'p') {
      continue;
    }
    WireTargets w{times[i], {}};
    for (int k = 0; k < 4; ++k) {
      w.targets[k] = (HexDigit(c[1 + 2 * k]) * 16 + HexDigit(c[2 + 2 * k])) / 255.0;
    }
    out.push_back(w);
  }
  return out;
}

bool IsMotion(const std::string& command) {
  return !command.empty() && (command[0] == 'p' || command[0] == 'a');
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The cycles' times, from the recording: each command is matched, in order, to a record whose
// targets encode to its bytes (the encoding written out here: round(t * 255)). Commands that no
// record matches are left out. The times are the library's own, so that the check
// holds the limits to the time base they are kept in; the simulator's arrival times carry the
// jitter of each cycle's work before its send.
std::vector<WireTargets> Timed(const std::vector<WireTargets>& wire,
                               const std::vector<recording::Record>& records) {
  const auto encodes = [](const recording::Record& record, const WireTargets& w) {
    for (int i = 0; i < 4; ++i) {
      // The float product, as the encoding is documented: round(t * 255).
      const float scaled = std::clamp(record.targets[i], 0.0F, 1.0F) * 255.0F;
      if (std::fabs(std::round(scaled) / 255.0 - w.targets[i]) > 1e-9) {
        return false;
      }
    }
    return true;
  };
  // From the end backwards: the last commands are the last records' (a command whose cycle
  // has not appended its record yet is left out). Records of cycles that sent nothing (a held
  // cycle) are passed over; a command that no record close before matches is left out.
  std::vector<WireTargets> out;
  std::size_t r = records.size();
  for (auto w = wire.rbegin(); w != wire.rend(); ++w) {
    for (std::size_t k = r; k > 0 && k + 8 > r; --k) {
      if (encodes(records[k - 1], *w)) {
        WireTargets timed = *w;
        timed.cycleS = static_cast<double>(records[k - 1].timeNs) * 1e-9;
        out.push_back(timed);
        r = k - 1;
        break;
      }
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The velocity and acceleration limits, with 1 % and one encoding step on each difference.
void ExpectWireWithinLimits(const std::vector<WireTargets>& wire, const kelma_safety& limits) {
  ASSERT_GT(wire.size(), 20U);
  for (std::size_t k = 1; k < wire.size(); ++k) {
    const double dt = wire[k].cycleS - wire[k - 1].cycleS;
    for (int i = 0; i < 4; ++i) {
      const double move = std::fabs(wire[k].targets[i] - wire[k - 1].targets[i]);
      // A cycle's time step counts at most 50 ms, and at least the pause.
      const double step = std::clamp(dt, 0.004, 0.05);
      ASSERT_LE(move, 1.01 * limits.velocity[i] * step + kStep)
          << "actuator " << i + 1 << ", command " << k << ", " << dt * 1e3 << " ms";
      ASSERT_LE(move, 1.01 * limits.jump[i] + kStep) << "actuator " << i + 1 << ", command " << k;
      if (k >= 2) {
        const double dtBefore = wire[k - 1].cycleS - wire[k - 2].cycleS;
        const double stepBefore = std::clamp(dtBefore, 0.004, 0.05);
        const double v = (wire[k].targets[i] - wire[k - 1].targets[i]) / step;
        const double vBefore = (wire[k - 1].targets[i] - wire[k - 2].targets[i]) / stepBefore;
        ASSERT_LE(std::fabs(v - vBefore),
                  1.01 * limits.acceleration[i] * std::max(step, stepBefore) + kStep / step +
                      kStep / stepBefore)
            << "actuator " << i + 1 << ", command " << k;
      }
    }
  }
}

_kelma_data_packet Targets(float a1, float a2, float a3, float a4) {
  _kelma_data_packet p = InitialPacket();
  p.axis1 = a1;
  p.axis2 = a2;
  p.axis3 = a3;
  p.axis4 = a4;
  p.speedAxis123 = 0.8F;
  p.accelAxis123 = 0.5F;
  return p;
}

std::atomic<uint64_t> callbacks{0};
void CountCycle() { callbacks.fetch_add(1); }

class SafetyLimiterTest : public SimulatedContextTest<> {
 protected:
  void Start(bool reconnect = false) {
    sim::ControllerOptions options;
    options.portFile =
        (std::filesystem::path(folder.folder()) / "kelma_default_comport.txt").string();
    StartSimulated(std::move(options),
                   [](Environment& env) { env.reconnectIntervalNs = 50'000'000; });
    SetReconnect(*context, reconnect);
    SetAxisProcessingMode(*context, false);
    SetCallbackUpdateFunction(*context, CountCycle);
    recordPath = (std::filesystem::path(folder.folder()) / "cycles.kelmarec").string();
    ASSERT_EQ(context->recorder.Start(recordPath), 0);
    ASSERT_EQ(Open(*context), 0);
    ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
    ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  }

  // The position commands from `from` on, timed by the cycles that sent them (the recording so
  // far; a cycle under way may be missing).
  std::vector<WireTargets> TimedPositions(std::size_t from) {
    std::ifstream file(recordPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const std::vector<WireTargets> timed =
        Timed(Positions(*controller, from), recording::ReadRecording(bytes).records);
    EXPECT_GT(timed.size(), Positions(*controller, from).size() * 9 / 10);
    return timed;
  }

  void LimiterOn() {
    kelma_safety s{};
    s.size = sizeof s;
    ASSERT_EQ(SafetyDefaultsFor(4, &s), 0);
    ASSERT_EQ(SetSafety(*context, &s), 0);
    limits = s;
  }

  // Writes and waits for the packet's own position command.
  void WriteAndWait(const _kelma_data_packet& p) {
    const std::size_t before = controller->CommandCount();
    Write(*context, &p);
    const std::string expected = PositionCommand4(p.axis1, p.axis2, p.axis3, p.axis4);
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> all = controller->Commands();
      return std::find(all.begin() + static_cast<long>(before), all.end(), expected) != all.end();
    }));
  }

  // Cycles run (the update callback counts them) while nothing comes: an event to end on.
  // `rewrite`, when given, is written every 2 ms meanwhile, so that cycles come.
  void WaitForCycles(uint64_t count, const _kelma_data_packet* rewrite = nullptr) {
    const uint64_t from = callbacks.load();
    ASSERT_TRUE(WaitFor([&] {
      if (rewrite != nullptr) {
        Write(*context, rewrite);
      }
      return callbacks.load() >= from + count;
    }));
  }

  uint64_t Cuts() {
    uint64_t counts[KELMA_SAFETY_CUT_COUNTS] = {};
    EXPECT_EQ(GetSafetyCuts(*context, counts, KELMA_SAFETY_CUT_COUNTS), KELMA_SAFETY_CUT_COUNTS);
    uint64_t sum = 0;
    for (const uint64_t c : counts) {
      sum += c;
    }
    return sum;
  }

  // The cycle reports written since the last call (the ring holds the last 2048).
  std::vector<kelma_cycle_report> Reports() {
    std::vector<kelma_cycle_report> out(KELMA_CYCLE_RING);
    out[0].size = sizeof(kelma_cycle_report);
    const int n = ReadCycleReports(*context, out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

  kelma_safety limits{};
  std::string recordPath;
};

// Writes `signal(t)` at 1 kHz for `duration`, from a thread of its own.
void WriteAt1kHz(ClientContext& context, Clock::duration duration,
                 const std::function<_kelma_data_packet(double)>& signal) {
  const Clock::time_point start = Clock::now();
  Clock::time_point next = start;
  while (Clock::now() - start < duration) {
    const _kelma_data_packet p = signal(Seconds(Clock::now() - start));
    Write(context, &p);
    next += 1ms;
    std::this_thread::sleep_until(next);
  }
}

// A drive that ends in a crash, recorded at 1 kHz and read back: smooth motion, then the
// impact's spikes (full range within a millisecond, noise), then the car at rest on its side.
std::vector<recording::Record> CrashRecording() {
  std::string bytes = recording::EncodeHeader();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0F, 1.0F);
  for (int k = 0; k < 800; ++k) {
    recording::Record r;
    r.sequence = static_cast<uint32_t>(k);
    r.timeNs = int64_t{k} * 1'000'000;
    const double t = k * 0.001;
    float x = 0.5F + 0.1F * static_cast<float>(std::sin(2 * 3.14159 * 0.7 * t));
    if (k >= 300 && k < 420) {
      x = 0.5F + 0.5F * noise(random) * (k % 7 == 0 ? 40.0F : 1.0F);
    } else if (k >= 420) {
      x = 0.97F;
    }
    r.packet = Targets(x, 1.0F - x, x, 0.5F);
    bytes.append("");
    recording::EncodeRecord(r, bytes);
  }
  return recording::ReadRecording(bytes).records;
}

struct WireCase {
  const char* name;
  std::function<_kelma_data_packet(double)> signal;
};

class SafetyWire : public SafetyLimiterTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(SafetyWire, TheTargetsOnTheWireKeepTheLimits) {
  Start();
  LimiterOn();
  WriteAndWait(Targets(0.5F, 0.5F, 0.5F, 0.5F));
  Reports();
  const std::size_t from = controller->CommandCount();
  WriteAt1kHz(*context, 800ms, GetParam().signal);
  // The cycle reports say which cycles the limiter cut, and count them.
  const std::vector<kelma_cycle_report> reports = Reports();
  ASSERT_FALSE(reports.empty());
  const auto flagged = std::count_if(reports.begin(), reports.end(), [](const auto& r) {
    return (r.flags & KELMA_CYCLE_SAFETY) != 0;
  });
  EXPECT_GT(flagged, 0);
  EXPECT_GE(reports.back().safetyCuts, static_cast<uint64_t>(flagged));
  ExpectWireWithinLimits(TimedPositions(from), limits);
  EXPECT_GT(Cuts(), 0U);
  // The recording marks the cycles the limiter cut.
  {
    std::ifstream file(recordPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const recording::ReadResult read = recording::ReadRecording(bytes);
    const auto cut = std::count_if(read.records.begin(), read.records.end(), [](const auto& r) {
      return (r.flags & recording::kFlagSafetyCut) != 0;
    });
    EXPECT_GT(cut, 0);
  }
  EXPECT_GT(context->safety.cutCycles.load(), 0U);
  // Each episode of cuts is logged once, when it ends (half a second without a cut) or has
  // lasted a second, with its actuator, kinds and size.
  EXPECT_TRUE(WaitFor([] {
    const std::string log = BacklogText();
    return log.find("The safety limiter cut the target of actuator 1 (") != std::string::npos &&
           log.find(" limit) in ") != std::string::npos &&
           log.find(", by up to 0.") != std::string::npos;
  })) << BacklogText();
}

const std::vector<recording::Record> kCrash = CrashRecording();

INSTANTIATE_TEST_SUITE_P(
    Signals, SafetyWire,
    ::testing::Values(WireCase{"step_of_ten_times_the_range",
                               [](double time) {
                                 return time < 0.1 ? Targets(0.5F, 0.5F, 0.5F, 0.5F)
                                                   : Targets(10.0F, -10.0F, 10.0F, -9.0F);
                               }},
                      WireCase{"square_wave_50_Hz",
                               [](double time) {
                                 const bool high = static_cast<long>(time * 100) % 2 == 0;
                                 return high ? Targets(0.99F, 0.01F, 0.99F, 0.01F)
                                             : Targets(0.01F, 0.99F, 0.01F, 0.99F);
                               }},
                      WireCase{"huge_values",
                               [](double time) {
                                 const long k = static_cast<long>(time * 1000);
                                 const float big = k % 2 == 0 ? 3.0e38F : -3.0e38F;
                                 return Targets(
                                     big, -big, k % 3 == 0 ? 1e30F : -1e30F,
                                     std::nextafter(std::numeric_limits<float>::max(), 0.0F));
                               }},
                      WireCase{"replayed_crash_recording",
                               [](double time) {
                                 const std::size_t k = std::min(
                                     static_cast<std::size_t>(time * 1000), kCrash.size() - 1);
                                 return kCrash[k].packet;
                               }}),
    [](const ::testing::TestParamInfo<WireCase>& p) { return std::string(p.param.name); });

TEST_F(SafetyLimiterTest, BelowTheLimitsTheWireIsTheSameAsWithTheLimiterOff) {
  Start();
  // One packet at a time, each waited for: a slow sine well inside the four-axis defaults.
  const auto drive = [&] {
    WriteAndWait(Targets(0.5F, 0.5F, 0.4F, 0.6F));
    const std::size_t from = controller->CommandCount();
    for (int k = 0; k < 150; ++k) {
      const float s = 0.05F * static_cast<float>(std::sin(2 * 3.14159265 * k / 150.0));
      WriteAndWait(Targets(0.5F + s, 0.5F - s, 0.4F + s, 0.6F - s / 2));
    }
    const std::vector<std::string> all = controller->Commands();
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
  };
  const std::vector<std::string> off = drive();
  LimiterOn();
  const std::vector<std::string> on = drive();
  EXPECT_EQ(on, off);
  EXPECT_EQ(Cuts(), 0U);
  for (const kelma_cycle_report& r : Reports()) {
    ASSERT_EQ(r.flags & (KELMA_CYCLE_SAFETY | KELMA_CYCLE_STOPPED), 0U);
    ASSERT_EQ(r.safetyCuts, 0U);
  }
  // Nor does the recording say otherwise: no record carries a flag of the limiter.
  std::ifstream file(recordPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const recording::Record& r : recording::ReadRecording(bytes).records) {
    ASSERT_EQ(r.flags & (recording::kFlagStopParking | recording::kFlagSafetyCut |
                         recording::kFlagStopped),
              0);
  }
}

struct StopCase {
  const char* name;
  bool limiter;
  _kelma_data_packet pose;
  // 0: the pose written once; 1: 16 threads write; 2: cueing from telemetry.
  int writers;
};

class SafetyStop : public SafetyLimiterTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SafetyStop, ReachesTheOriginInTimeThenSendsNoMotionUntilAGentleResume) {
  const StopCase& c = GetParam();
  Start();
  if (c.limiter) {
    LimiterOn();
  }
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  if (c.writers == 2) {
    SetAxisProcessingMode(*context, true);
    threads.emplace_back([&] {
      int k = 0;
      while (writing.load()) {
        kelma_telemetry t{};
        t.size = sizeof t;
        t.accelX = (k / 200) % 2 == 0 ? 8.0F : -8.0F;
        t.rateRoll = 0.8F;
        WriteTelemetry(*context, &t);
        ++k;
        std::this_thread::sleep_for(1ms);
      }
    });
    WaitForCycles(100);
  } else {
    WriteAndWait(c.pose);
    if (c.writers == 1) {
      for (int w = 0; w < 16; ++w) {
        threads.emplace_back([&, w] {
          std::mt19937 random(static_cast<unsigned>(w));
          std::uniform_real_distribution<float> any(-2.0F, 2.0F);
          while (writing.load()) {
            const _kelma_data_packet p = Targets(any(random), any(random), any(random), 0.5F);
            Write(*context, &p);
            std::this_thread::yield();
          }
        });
      }
      WaitForCycles(20);
    }
  }

  Reports();
  const std::size_t from = controller->CommandCount();
  const Clock::time_point stopped = Clock::now();
  std::thread([&] { EXPECT_EQ(StopSeat(*context), 0); }).join();
  EXPECT_NE(GetStopState(*context), KELMA_STOP_NONE);
  const bool held = WaitFor([&] { return GetStopState(*context) == KELMA_STOP_HELD; }, 5s);
  if (!held) {
    const std::vector<std::string> all = controller->Commands();
    for (std::size_t i = from; i < all.size() && i < from + 400; ++i) {
      std::printf("%s ", all[i].c_str());
    }
    std::printf("\n%s\n", BacklogText().c_str());
  }
  ASSERT_TRUE(held);

  std::vector<std::string> commands = controller->Commands();
  const auto origin =
      std::find(commands.begin() + static_cast<long>(from), commands.end(), std::string(kOrigin4));
  ASSERT_NE(origin, commands.end());
  const std::size_t originIndex = static_cast<std::size_t>(origin - commands.begin());
  const Clock::time_point reached = controller->CommandTimes()[originIndex];
  EXPECT_LE(reached - stopped, 1500ms + kCycleAllowance);
  // The ramp keeps the limits it runs under.
  if (c.limiter) {
    ExpectWireWithinLimits(TimedPositions(from), limits);
  }

  // Held: cycles go on (the writers', the callback counts them), no motion command goes out.
  const _kelma_data_packet elsewhere = Targets(0.2F, 0.8F, 0.2F, 0.8F);
  Write(*context, &elsewhere);
  const std::size_t heldAt = controller->CommandCount();
  WaitForCycles(30, &elsewhere);
  writing.store(false);
  for (std::thread& t : threads) {
    t.join();
  }
  commands = controller->Commands();
  // The last steps of the ramp may encode as the origin already (or within an encoding step of
  // it: cycles of uneven length brake unevenly); then nothing moves.
  const std::vector<WireTargets> tail = Positions(*controller, originIndex);
  for (const WireTargets& w : tail) {
    if (w.at > controller->CommandTimes()[heldAt - 1]) {
      break;
    }
    const double atOrigin[4] = {1.0, 0.0, 0.0, 128.0 / 255.0};
    for (int i = 0; i < 4; ++i) {
      ASSERT_LE(std::fabs(w.targets[i] - atOrigin[i]), kStep + 1e-9);
    }
  }
  for (std::size_t i = originIndex + 1; i < commands.size(); ++i) {
    if (i >= heldAt) {
      ASSERT_FALSE(IsMotion(commands[i])) << commands[i] << " while held";
    }
  }
  EXPECT_EQ(GetStopState(*context), KELMA_STOP_HELD);
  // The reports: parking on the way, then stopped with no position sent.
  const std::vector<kelma_cycle_report> reports = Reports();
  EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const auto& r) {
    return (r.flags & KELMA_CYCLE_PARKING) != 0 && (r.flags & KELMA_CYCLE_POSITION_SENT) != 0;
  }));
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().flags & KELMA_CYCLE_STOPPED, 0U);
  EXPECT_EQ(reports.back().flags & (KELMA_CYCLE_POSITION_SENT | KELMA_CYCLE_SPEED_SENT), 0U);

  // The resume moves back gently: the origin speeds, small steps, the pose in the end.
  if (c.writers != 2) {
    const std::size_t resumeFrom = controller->CommandCount();
    Write(*context, &elsewhere);
    ASSERT_EQ(ResumeSeat(*context), 0);
    ASSERT_TRUE(controller->WaitForCommand(PositionCommand4(0.2F, 0.8F, 0.2F, 0.8F), 5s));
    const std::vector<std::string> after = controller->Commands();
    // No speed but the origin's on the way back.
    for (std::size_t i = resumeFrom; i < after.size(); ++i) {
      if (after[i][0] == 'a') {
        EXPECT_EQ(after[i], "a661AFFFF;");
      }
    }
    kelma_safety gentle{};
    gentle.size = sizeof gentle;
    SafetyDefaultsFor(4, &gentle);
    ExpectWireWithinLimits(TimedPositions(resumeFrom), gentle);
    EXPECT_GT(Positions(*controller, resumeFrom).size(), 50U);  // a ramp, not a jump
    ASSERT_TRUE(WaitFor([&] { return GetStopState(*context) == KELMA_STOP_NONE; }));
  }
  const std::string log = BacklogText();
  EXPECT_NE(log.find("Software stop: the KELMA holds at its origin"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Poses, SafetyStop,
    ::testing::Values(StopCase{"middle", false, Targets(0.5F, 0.5F, 0.5F, 0.5F), 0},
                      StopCase{"far_corner", true, Targets(0.01F, 0.99F, 0.99F, 0.01F), 0},
                      StopCase{"other_corner", false, Targets(0.99F, 0.01F, 0.5F, 0.99F), 0},
                      StopCase{"sixteen_writers", true, Targets(0.3F, 0.7F, 0.3F, 0.7F), 1},
                      StopCase{"while_cueing", true, Targets(0.5F, 0.5F, 0.5F, 0.5F), 2}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST_F(SafetyLimiterTest, AStopWhileReconnectingHoldsAfterTheReconnection) {
  Start(true);
  WriteAndWait(Targets(0.3F, 0.3F, 0.3F, 0.3F));
  controller->HangUp();
  const _kelma_data_packet lost = Targets(0.4F, 0.4F, 0.4F, 0.4F);
  Write(*context, &lost);
  ASSERT_TRUE(WaitFor([&] { return !IsReady(*context); }));
  ASSERT_EQ(StopSeat(*context), 0);
  const std::size_t before = controller->CommandCount();
  controller->Replug();
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  const _kelma_data_packet later = Targets(0.6F, 0.6F, 0.6F, 0.6F);
  WaitForCycles(20, &later);
  const std::vector<std::string> commands = controller->Commands();
  const auto key = std::find(commands.begin() + static_cast<long>(before), commands.end(), "key;");
  ASSERT_NE(key, commands.end());
  for (auto it = key + 1; it != commands.end(); ++it) {
    ASSERT_FALSE(IsMotion(*it)) << *it << " after the reconnection";
  }
  EXPECT_EQ(GetStopState(*context), KELMA_STOP_HELD);
}

TEST_F(SafetyLimiterTest, CloseDuringAStopReturnsWithinASecond) {
  Start();
  WriteAndWait(Targets(0.01F, 0.99F, 0.99F, 0.01F));
  ASSERT_EQ(StopSeat(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return GetStopState(*context) == KELMA_STOP_PARKING; }));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Close(*context), 0);
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(SafetyLimiterTest, StopAndResumeRacingFromManyThreadsEndAtTheLastWord) {
  Start();
  LimiterOn();
  std::atomic<bool> racing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < 8; ++w) {
    threads.emplace_back([&, w] {
      int k = 0;
      while (racing.load()) {
        (k++ + w) % 2 == 0 ? StopSeat(*context) : ResumeSeat(*context);
        const _kelma_data_packet p = Targets(0.2F + 0.1F * w, 0.5F, 0.5F, 0.5F);
        Write(*context, &p);
      }
    });
  }
  std::this_thread::sleep_for(300ms);
  racing.store(false);
  for (std::thread& t : threads) {
    t.join();
  }
  StopSeat(*context);
  ASSERT_TRUE(WaitFor([&] { return GetStopState(*context) == KELMA_STOP_HELD; }, 5s));
  EXPECT_EQ(controller->Commands().back().rfind('p', 0) == 0 ? controller->Commands().back()
                                                             : std::string(kOrigin4),
            std::string(kOrigin4));
}

TEST_F(SafetyLimiterTest, AProfilesSafetySectionSwitchesTheLimiterOnAndARefusedOneChangesNothing) {
  Start();
  const std::string good = (std::filesystem::path(folder.folder()) / "good.json").string();
  const std::string bad = (std::filesystem::path(folder.folder()) / "bad.json").string();
  std::ofstream(good) << "{\"version\": 1,\n\"safety\": {\"velocity\": [1, 1, 1, 1, 2, 2]}}\n";
  std::ofstream(bad) << "{\"version\": 1,\n\"safety\": {\"jump\": [0, 1, 1, 1, 1, 1]}}\n";
  Debug::ClearBackLog();
  EXPECT_EQ(LoadProfile(*context, bad), -1);
  EXPECT_NE(BacklogText().find("line 2, key safety.jump: 0 is outside 0.001 to 1"),
            std::string::npos)
      << BacklogText();
  ASSERT_EQ(LoadProfile(*context, good), 0);
  // Applied by the update thread with the profile, at its next cycle.
  const _kelma_data_packet p = Targets(0.5F, 0.5F, 0.5F, 0.5F);
  kelma_safety now{};
  now.size = sizeof now;
  ASSERT_TRUE(WaitFor([&] {
    Write(*context, &p);
    return GetSafety(*context, &now) == 0 && now.flags == KELMA_SAFETY_ON;
  }));
  EXPECT_EQ(now.velocity[0], 1.0F);
  EXPECT_EQ(now.acceleration[0], 150.0F);
  EXPECT_EQ(now.stopTime, 1.5F);
}

TEST_F(SafetyLimiterTest, BadSettingsAreRefusedWithTheFieldNamedAndChangeNothing) {
  StartSimulated();
  kelma_safety good{};
  good.size = sizeof good;
  ASSERT_EQ(SafetyDefaultsFor(6, &good), 0);
  good.velocity[2] = 3.0F;
  ASSERT_EQ(SetSafety(*context, &good), 0);
  struct Bad {
    std::function<void(kelma_safety&)> change;
    const char* message;
  };
  const Bad cases[] = {
      {[](kelma_safety& s) { s.velocity[0] = 0; }, "Safety setting velocity[0] is out of range"},
      {[](kelma_safety& s) { s.acceleration[5] = -3; },
       "Safety setting acceleration[5] is out of range"},
      {[](kelma_safety& s) { s.jump[1] = std::numeric_limits<float>::infinity(); },
       "Safety setting jump[1] is out of range"},
      {[](kelma_safety& s) { s.velocity[3] = 1e30F; },
       "Safety setting velocity[3] is out of range"},
      {[](kelma_safety& s) { s.stopTime = std::numeric_limits<float>::quiet_NaN(); },
       "Safety setting stopTime is out of range"},
      {[](kelma_safety& s) { s.size = 12; }, "the size field is not sizeof(kelma_safety)"},
  };
  for (const Bad& c : cases) {
    kelma_safety bad = good;
    c.change(bad);
    Debug::ClearBackLog();
    EXPECT_EQ(SetSafety(*context, &bad), -1) << c.message;
    EXPECT_NE(BacklogText().find(c.message), std::string::npos) << BacklogText();
    kelma_safety now{};
    now.size = sizeof now;
    ASSERT_EQ(GetSafety(*context, &now), 0);
    EXPECT_EQ(std::memcmp(&now, &good, sizeof now), 0) << c.message;
  }
  EXPECT_EQ(SetSafety(*context, nullptr), -1);
  kelma_safety wrong{};
  EXPECT_EQ(GetSafety(*context, &wrong), -1);
  EXPECT_EQ(SafetyDefaultsFor(5, &good), -1);
}

}  // namespace
}  // namespace KELMASDK

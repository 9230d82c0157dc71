// The cycle reports end to end against the controller simulator on a pseudo-terminal: for over
// 1000 cycles a reader on its own thread collects every report, and each one must tell exactly
// the commands that arrived at the controller, decoded here from their bytes. Four-axis and
// six-axis controllers, fixed and changing speed, a profile, cueing, a park of the host
// watchdog and a reconnection on a new terminal; a reader that sleeps through the ring's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/profile_operations.h"
#include "engine/report_queries.h"
#include "engine/safety_settings.h"
#include "kelma.h"
#include "recording/recording_format.h"
#include "test_support/cycle_reader.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

constexpr std::size_t kCycles = 1000;

// A speed ("a") or position ("p") command as the controller received it: its letter and the
// values of its hex pairs, before the ";".
struct WireCommand {
  char letter = '\0';
  std::vector<int> bytes;
};

WireCommand Decode(const std::string& text) {
  WireCommand command;
  command.letter = text.empty() ? '\0' : text[0];
  for (std::size_t i = 1; i + 2 < text.size(); i += 2) {
    command.bytes.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return command;
}

// The controller's unit is 1/255 of the travel: the byte is the fraction times 255, rounded.
bool Encodes(int byte, float fraction) {
  return std::fabs(byte - static_cast<double>(fraction) * 255.0) <= 0.5 + 1e-4;
}

std::vector<WireCommand> SpeedAndPositionCommands(const std::vector<std::string>& all) {
  std::vector<WireCommand> motion;
  for (const std::string& text : all) {
    if (!text.empty() && (text[0] == 'a' || text[0] == 'p')) {
      motion.push_back(Decode(text));
    }
  }
  return motion;
}

bool MatchesSpeed(const WireCommand& command, const kelma_cycle_report& report) {
  return command.letter == 'a' && command.bytes.size() == 4 &&
         Encodes(command.bytes[0], report.speed) && Encodes(command.bytes[1], report.accel) &&
         command.bytes[2] == 0xFF && command.bytes[3] == 0xFF;
}

bool MatchesPosition(const WireCommand& command, const kelma_cycle_report& report) {
  if (command.letter != 'p' || static_cast<int>(command.bytes.size()) != report.targetCount) {
    return false;
  }
  for (int i = 0; i < report.targetCount; ++i) {
    if (!Encodes(command.bytes[i], report.targets[i])) {
      return false;
    }
  }
  return true;
}

// Every report in order against every speed and position command in order: a report that says
// it wrote a command is the next command, one that says nothing leaves the next for a later
// report. The cycle that lost the link (state 4) may have lost its commands on the way.
void ExpectReportsTellTheWire(const std::vector<kelma_cycle_report>& reports,
                              const std::vector<WireCommand>& wire, int actuators) {
  ASSERT_FALSE(reports.empty());
  std::size_t next = 0;
  const WireCommand* speedInForce = nullptr;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const kelma_cycle_report& report = reports[i];
    SCOPED_TRACE("cycle " + std::to_string(report.cycle));
    ASSERT_EQ(report.size, sizeof(kelma_cycle_report));
    ASSERT_EQ(report.cycle, i + 1) << "a report is missing";
    ASSERT_EQ(report.lost, 0U);
    ASSERT_EQ(report.link, KELMA_LINK_SERIAL);
    const bool mayBeLost = report.state == KELMA_STATE_SHUT_DOWN;
    if (!mayBeLost) {
      ASSERT_EQ(report.state, KELMA_STATE_RUNNING);
    }
    if ((report.flags & KELMA_CYCLE_SPEED_SENT) != 0) {
      if (next < wire.size() && MatchesSpeed(wire[next], report)) {
        speedInForce = &wire[next++];
      } else {
        ASSERT_TRUE(mayBeLost) << "the speed command reported is not the next on the wire";
      }
    }
    if (speedInForce != nullptr) {
      ASSERT_TRUE(MatchesSpeed(*speedInForce, report)) << "the speed in force";
    }
    if ((report.flags & KELMA_CYCLE_POSITION_SENT) != 0) {
      ASSERT_EQ(report.targetCount, actuators);
      if (next < wire.size() && MatchesPosition(wire[next], report)) {
        ++next;
      } else {
        ASSERT_TRUE(mayBeLost) << "the position command reported is not the next on the wire";
      }
    } else {
      ASSERT_EQ(report.targetCount, 0);
    }
    for (int k = report.targetCount; k < 6; ++k) {
      ASSERT_EQ(report.targets[k], 0.0F);
    }
  }
  EXPECT_EQ(next, wire.size()) << "commands arrived that no report tells";
}

struct Scenario {
  const char* name;
  int32_t model = ModelFourAxis;
  bool changingSpeed = false;
  bool profile = false;
  bool cueing = false;
  bool park = false;
  bool reconnect = false;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

std::string Narrow(const std::string& wide) { return std::string(wide.begin(), wide.end()); }

class CycleReportTest : public SimulatedContextTest<::testing::TestWithParam<Scenario>> {
 protected:
  void StartScenario(const Scenario& scenario) {
    sim::ControllerOptions options;
    options.identification = std::string(ModelOfDevice(scenario.model).identification);
    // The remembered-port file always holds the terminal of the moment, as after a replug.
    options.portFile =
        (std::filesystem::path(folder.folder()) / "kelma_default_comport.txt").string();
    StartSimulated(std::move(options),
                   [](Environment& env) { env.reconnectIntervalNs = 50'000'000; });
  }

  void ExpectInfoNames(const std::string& port) {
    kelma_seat_info info{};
    ASSERT_EQ(GetSeatInfo(*context, &info), 0);
    EXPECT_EQ(info.lan, 0);
    EXPECT_EQ(std::string(info.port), Narrow(port));
    EXPECT_EQ(std::string(info.serial_number), "KELMA-SN-000001");
    EXPECT_EQ(std::string(info.identification), controller->Options().identification);
    EXPECT_EQ(info.model, GetParam().model);
    EXPECT_EQ(std::string(info.address), "");
  }

  _kelma_data_packet Packet(int i) const {
    _kelma_data_packet packet = InitialPacket();
    packet.pitch = 0.6F * static_cast<float>(std::sin(i * 0.05));
    packet.roll = 0.4F * static_cast<float>(std::cos(i * 0.07));
    packet.heave = 0.3F * static_cast<float>(std::sin(i * 0.03));
    packet.speedAxis123 =
        GetParam().changingSpeed ? 0.3F + 0.1F * static_cast<float>((i / 40) % 6) : 0.8F;
    packet.accelAxis123 =
        GetParam().changingSpeed ? 0.9F - 0.1F * static_cast<float>((i / 60) % 5) : 0.5F;
    return packet;
  }
};

TEST_P(CycleReportTest, EveryReportTellsTheCommandsThatArrived) {
  const Scenario& scenario = GetParam();
  StartScenario(scenario);
  if (scenario.profile) {
    const std::string path = (std::filesystem::path(folder.folder()) / "seat.json").string();
    std::ofstream(path) << R"({"version": 1, "inputs": {"pitch": {"gain": 0.5, "invert": true}},
      "outputs": {"axis1": {"min": 0.2, "max": 0.8}}})";
    ASSERT_EQ(LoadProfile(*context, path), 0);
  }
  if (scenario.reconnect) {
    SetReconnect(*context, true);
  }
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  ExpectInfoNames(controller->PortName());
  if (scenario.park) {
    ASSERT_EQ(SetHostTimeout(*context, 100), 0);
  }

  CycleReader reader([this](kelma_cycle_report* out, int capacity) {
    return ReadCycleReports(*context, out, capacity);
  });
  std::set<float> accelsWritten;
  bool parked = !scenario.park;
  bool reconnected = !scenario.reconnect;
  for (int i = 0; reader.Count() < kCycles || !parked || !reconnected; ++i) {
    const _kelma_data_packet packet = Packet(i);
    ASSERT_EQ(Write(*context, &packet), 0);
    if (scenario.cueing) {
      kelma_telemetry telemetry{};
      telemetry.size = sizeof telemetry;
      telemetry.accelX = 3.0F * static_cast<float>(std::sin(i * 0.02));
      telemetry.rateYaw = 0.5F;
      accelsWritten.insert(telemetry.accelX);
      ASSERT_EQ(WriteTelemetry(*context, &telemetry), 0);
    }
    std::this_thread::sleep_for(2ms);
    if (!parked && reader.Count() >= 300) {
      // Quiet for the time-out: the park's cycle, then the park holds until the next write.
      ASSERT_TRUE(WaitFor([&] { return IsParked(*context); }));
      parked = true;
    }
    if (!reconnected && reader.Count() >= 400) {
      const std::string before = controller->PortName();
      controller->HangUp();
      // The next cycle finds the link lost; no seat is driven while it is looked for again.
      kelma_seat_info info{};
      ASSERT_TRUE(WaitFor([&] {
        Write(*context, &packet);
        return GetSeatInfo(*context, &info) == -1;
      }));
      EXPECT_FALSE(IsReady(*context));
      controller->Replug();
      ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
      ASSERT_NE(controller->PortName(), before);
      ExpectInfoNames(controller->PortName());
      reconnected = true;
    }
  }
  ASSERT_EQ(Close(*context), 0);
  reader.Stop();
  reader.Drain();  // a closed seat keeps its last run's reports
  const std::vector<kelma_cycle_report> reports = reader.Reports();
  kelma_seat_info info{};
  EXPECT_EQ(GetSeatInfo(*context, &info), -1) << "closed";

  ExpectReportsTellTheWire(reports, SpeedAndPositionCommands(controller->Commands()),
                           ModelOfDevice(scenario.model).actuators);
  ASSERT_GE(reports.size(), kCycles);

  const auto count = [&](uint32_t flag) {
    return std::count_if(reports.begin(), reports.end(),
                         [flag](const kelma_cycle_report& r) { return (r.flags & flag) != 0; });
  };
  const kelma_cycle_report& last = reports.back();
  EXPECT_EQ(last.parks, scenario.park ? 1U : 0U);
  EXPECT_EQ(count(KELMA_CYCLE_PARKING), scenario.park ? 1 : 0);
  EXPECT_EQ(last.reconnections, scenario.reconnect ? 1U : 0U);
  EXPECT_EQ(last.clamps, GetCueingClamps(*context));
  EXPECT_EQ(last.safetyCuts, 0U);
  EXPECT_EQ(count(KELMA_CYCLE_SAFETY) + count(KELMA_CYCLE_STOPPED), 0);
  EXPECT_EQ(count(KELMA_CYCLE_AXIS_PROCESSING), static_cast<long>(reports.size()));
  EXPECT_EQ(count(KELMA_CYCLE_LAN) + count(KELMA_CYCLE_ORIGIN_MODE), 0);
  const ControllerModel& model = ModelOfDevice(scenario.model);
  for (const kelma_cycle_report& r : reports) {
    SCOPED_TRACE("cycle " + std::to_string(r.cycle));
    ASSERT_GE(r.timeNs, reports.front().timeNs);
    ASSERT_EQ(r.pose.size, sizeof(kelma_pose));
    if ((r.flags & KELMA_CYCLE_PARKED) != 0) {
      ASSERT_TRUE(std::equal(r.targets, r.targets + model.actuators, model.originPose.begin()));
      ASSERT_EQ(r.pose.pitch, 0.0F) << "driven to the origin";
    }
    if ((r.flags & (KELMA_CYCLE_PARKED | KELMA_CYCLE_GENTLE_RESUME)) != 0) {
      ASSERT_EQ(r.speed, 0.4F);
      ASSERT_EQ(r.accel, 0.1F);
    }
    ASSERT_EQ((r.flags & KELMA_CYCLE_TELEMETRY) != 0, (r.flags & KELMA_CYCLE_CUEING) != 0);
    if ((r.flags & KELMA_CYCLE_TELEMETRY) != 0) {
      ASSERT_EQ(r.telemetry.size, sizeof(kelma_telemetry));
      ASSERT_EQ(accelsWritten.count(r.telemetry.accelX), 1U) << "a sample the host wrote";
    } else {
      ASSERT_EQ(r.telemetry.size, 0U);
    }
    ASSERT_EQ((r.flags & KELMA_CYCLE_PROFILE) != 0, r.profile != 0);
  }
  EXPECT_EQ(count(KELMA_CYCLE_PARKED) > 0, scenario.park);
  EXPECT_EQ(count(KELMA_CYCLE_GENTLE_RESUME) > 0, scenario.park || scenario.reconnect);
  EXPECT_EQ(count(KELMA_CYCLE_CUEING) > static_cast<long>(kCycles) / 2, scenario.cueing);
  if (scenario.profile) {
    EXPECT_EQ(count(KELMA_CYCLE_PROFILE), static_cast<long>(reports.size()));
    EXPECT_EQ(last.profile, reports.front().profile);
  }
  // A fixed speed is written once per connection; a changing one whenever it changes.
  const long speeds = count(KELMA_CYCLE_SPEED_SENT);
  if (scenario.changingSpeed) {
    EXPECT_GT(speeds, 20);
  } else {
    // The initial packet's, the host's; the origin's and the host's again after a park or a
    // reconnection (whose new connection sends its first one afresh, and may lose one).
    EXPECT_LE(speeds, 2 + (scenario.park ? 2 : 0) + (scenario.reconnect ? 3 : 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seats, CycleReportTest,
    ::testing::Values(
        Scenario{.name = "FourAxisFixedSpeed"},
        Scenario{.name = "FourAxisChangingSpeed", .changingSpeed = true},
        Scenario{.name = "SixAxisChangingSpeed", .model = ModelSixAxis, .changingSpeed = true},
        Scenario{.name = "SixAxisWithProfile", .model = ModelSixAxis, .profile = true},
        Scenario{.name = "FourAxisWithCueing", .cueing = true},
        Scenario{.name = "FourAxisThroughAPark", .park = true},
        Scenario{.name = "SixAxisThroughAReconnection", .model = ModelSixAxis, .reconnect = true},
        // A controller that takes no position command: speeds only, targetCount 0.
        Scenario{.name = "HAChangingSpeed", .model = ModelHA, .changingSpeed = true}),
    [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

// The recording takes its targets from the same value as the reports: record for report, also
// in origin mode, where the cycle sends the origin pose instead of what it mixed.
class CycleReportRecordingTest : public SimulatedContextTest<> {};

TEST_F(CycleReportRecordingTest, TheRecordingHoldsTheTargetsTheReportsTell) {
  StartSimulated();
  const std::string path = (std::filesystem::path(folder.folder()) / "drive.kelmarec").string();
  ASSERT_EQ(context->recorder.Start(path), 0);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  CycleReader reader([this](kelma_cycle_report* out, int capacity) {
    return ReadCycleReports(*context, out, capacity);
  });
  for (int i = 0; i < 200; ++i) {
    _kelma_data_packet packet = InitialPacket();
    packet.pitch = 0.5F * static_cast<float>(std::sin(i * 0.1));
    SetOriginMode(*context, (i / 50) % 2 == 1);
    ASSERT_EQ(Write(*context, &packet), 0);
    std::this_thread::sleep_for(3ms);
  }
  ASSERT_EQ(Close(*context), 0);
  ASSERT_EQ(context->recorder.Stop(), 0);
  reader.Stop();
  reader.Drain();
  const std::vector<kelma_cycle_report> reports = reader.Reports();
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const recording::ReadResult recorded = recording::ReadRecording(bytes);
  ASSERT_EQ(recorded.status, recording::ReadStatus::Complete);
  ASSERT_EQ(recorded.records.size(), reports.size());
  const ControllerModel& model = ModelOfDevice(ModelFourAxis);
  int origin = 0;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const kelma_cycle_report& report = reports[i];
    const recording::Record& record = recorded.records[i];
    SCOPED_TRACE("cycle " + std::to_string(report.cycle));
    ASSERT_EQ(record.flags, report.flags & recording::kKnownFlags);
    ASSERT_EQ(report.targetCount, 4);
    ASSERT_TRUE(std::equal(report.targets, report.targets + 4, record.targets));
    if ((report.flags & KELMA_CYCLE_ORIGIN_MODE) != 0) {
      ++origin;
      ASSERT_TRUE(std::equal(record.targets, record.targets + 4, model.originPose.begin()));
    }
  }
  EXPECT_GT(origin, 20);
}

// A reader that sleeps while more cycles run than the ring holds: the seat keeps its pace, and
// the first report read counts every one overwritten before it.
class CycleReportOverflowTest : public SimulatedContextTest<> {};

TEST_F(CycleReportOverflowTest, AReaderThatSleepsIsToldHowManyWereLost) {
  StartSimulated();
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  // Cueing runs a cycle every pause without a write: more than the ring's length of them.
  kelma_telemetry telemetry{};
  telemetry.size = sizeof telemetry;
  telemetry.rateYaw = 0.2F;
  ASSERT_EQ(WriteTelemetry(*context, &telemetry), 0);
  const std::size_t start = controller->CommandCount();
  ASSERT_TRUE(controller->WaitForCommands(start + KELMA_CYCLE_RING + 200, 60s));
  ASSERT_EQ(Close(*context), 0);

  std::vector<kelma_cycle_report> reports(KELMA_CYCLE_RING + 10);
  reports[0].size = sizeof(kelma_cycle_report);
  const int read = ReadCycleReports(*context, reports.data(), static_cast<int>(reports.size()));
  ASSERT_EQ(read, KELMA_CYCLE_RING);
  EXPECT_GT(reports[0].cycle, 1U);
  EXPECT_EQ(reports[0].lost, reports[0].cycle - 1) << "every cycle before the oldest kept";
  for (int i = 1; i < read; ++i) {
    ASSERT_EQ(reports[i].cycle, reports[0].cycle + static_cast<uint64_t>(i));
    ASSERT_EQ(reports[i].lost, 0U);
  }
  reports[0].size = sizeof(kelma_cycle_report);
  EXPECT_EQ(ReadCycleReports(*context, reports.data(), 4), 0) << "each report is read once";
}

}  // namespace
}  // namespace KELMASDK

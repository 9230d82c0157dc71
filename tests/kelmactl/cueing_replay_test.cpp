// A drive through motion cueing, recorded by the library, replays with the commands the drive
// sent; the same records in a file of each format version replay alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "kelma.h"
#include "kelmactl_test_support.h"
#include "recording/recording_format.h"

namespace {

using namespace kelmactl_test;
using KELMASDK::sim::ControllerSim;
namespace recording = KELMASDK::recording;

// Drives a seat on `controller` for about a second through telemetry at 60 Hz (a launch, then
// braking into a left turn, with some road roll), recording to `file`; returns when closed.
void DriveThroughCueing(ControllerSim& controller, const std::filesystem::path& file,
                        const std::string& folder) {
  using namespace KELMASDK;
  Environment env;
  const std::string port = controller.PortName();
  env.listSerialPorts = [port] { return std::vector<std::string>{port}; };
  env.portFileFolder = [folder] { return std::filesystem::path(folder).string(); };
  env.listInterfaces = [] { return std::vector<platform::Ipv4Interface>{}; };
  env.recordingPath = [file] { return file.string(); };
  ClientContext context(std::move(env));
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(controller.WaitForCommand("p80808080;"));
  for (int i = 0; i < 60; ++i) {
    const double t = i / 60.0;
    kelma_telemetry telemetry{};
    telemetry.size = sizeof(telemetry);
    telemetry.accelX = t < 0.5 ? 3.0F : -4.0F;
    telemetry.accelY = t < 0.5 ? 0.0F : 2.5F;
    telemetry.rateYaw = t < 0.5 ? 0.0F : 0.3F;
    telemetry.rateRoll = static_cast<float>(0.2 * std::sin(2 * 3.14159265 * 3 * t));
    ASSERT_EQ(WriteTelemetry(context, &telemetry), 0);
    platform::SleepForNs(16'666'667);
  }
  Close(context);
}

std::vector<std::string> PositionCommands(const ControllerSim& controller) {
  // Every cycle, and so every record, writes one position command.
  std::vector<std::string> positions;
  for (const std::string& command : MotionOf(controller).commands) {
    if (command[0] == 'p') {
      positions.push_back(command);
    }
  }
  return positions;
}

TEST_F(KelmactlTest, ACueingDriveReplaysWithTheCommandsItSentFromEveryFormatVersion) {
  const std::filesystem::path file = File("cued.krec");
  ControllerSim original;
  DriveThroughCueing(original, file, folder.Path());
  if (HasFatalFailure()) {
    return;
  }
  const recording::ReadResult read = recording::ReadRecording(ReadAll(file));
  ASSERT_EQ(read.status, recording::ReadStatus::Complete) << read.message;
  ASSERT_EQ(read.version, recording::kVersion);
  std::size_t cued = 0;
  for (const recording::Record& record : read.records) {
    cued += (record.flags & recording::kFlagCueing) != 0 ? 1 : 0;
  }
  EXPECT_GT(cued, 100U);  // a cycle about every 5 ms for a second
  // The simulator may still be reading the last commands when Close returns.
  const auto allArrived = [&](const ControllerSim& controller) {
    return KELMASDK::test_support::WaitFor(
        [&] { return PositionCommands(controller).size() >= read.records.size(); });
  };
  ASSERT_TRUE(allArrived(original));
  const std::vector<std::string> sent = MotionOf(original).commands;
  // The seat moved through many distinct positions, not one held pose.
  const std::vector<std::string> positions = PositionCommands(original);
  ASSERT_GT(positions.size(), 100U);
  EXPECT_GT(std::count_if(positions.begin() + 1, positions.end(),
                          [&, previous = positions.front()](const std::string& p) mutable {
                            const bool moved = p != previous;
                            previous = p;
                            return moved;
                          }),
            50);

  ControllerSim replayed;
  const Ran ran = Ctl({"replay", file.string(), "--port", PortOf(replayed)});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_TRUE(allArrived(replayed));
  EXPECT_EQ(MotionOf(replayed).commands, sent);

  // The same records in the files of every format version: without the blocks a version does
  // not have, and in the current one with a profile's identity besides; each replays alike.
  struct Version {
    uint16_t number;
    uint16_t dropped;  // the flags of the blocks it does not have
    uint32_t profile;  // 0: none
  };
  const Version versions[] = {
      {1, recording::kFlagCueing | recording::kFlagProfile, 0},
      {2, recording::kFlagProfile, 0},
      {recording::kVersion, 0, 0x5EA7ED01U},
  };
  for (const Version& version : versions) {
    SCOPED_TRACE("version " + std::to_string(version.number));
    std::string old = recording::EncodeHeader();
    old[8] = static_cast<char>(version.number);
    old[9] = 0;
    for (recording::Record record : read.records) {
      record.flags = static_cast<uint16_t>(record.flags & ~version.dropped);
      if (version.profile != 0) {
        record.flags |= recording::kFlagProfile;
        record.profile = version.profile;
      }
      recording::EncodeRecord(record, old);
    }
    const std::filesystem::path oldFile = File("cued-v" + std::to_string(version.number) + ".krec");
    WriteAll(oldFile, old);
    const recording::ReadResult reread = recording::ReadRecording(old);
    ASSERT_EQ(reread.version, version.number);
    ASSERT_EQ(reread.records.size(), read.records.size());
    ControllerSim replayedOld;
    const Ran ranOld = Ctl({"replay", oldFile.string(), "--port", PortOf(replayedOld)});
    ASSERT_EQ(ranOld.code, 0) << ranOld.err;
    EXPECT_TRUE(allArrived(replayedOld));
    EXPECT_EQ(MotionOf(replayedOld).commands, sent);
  }
}

}  // namespace

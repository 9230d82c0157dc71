// The library's recorder end to end: the update thread on the real serial link, the controller
// simulator at the other end, and the recording file read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "kelma.h"
#include "protocol/wire_format.h"
#include "recording/recording_format.h"
#include "test_support/backlog.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using recording::ReadRecording;
using recording::ReadResult;
using recording::ReadStatus;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(part) != std::string::npos;
  }));
}

// Host targets with axis processing off: the position command shows the packet directly.
_kelma_data_packet Targets(float axis1) {
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = axis1;
  return packet;
}

class RecorderTest : public SimulatedContextTest<> {
 protected:
  void Start(std::string recordingPath = "") {
    StartSimulated({}, [recordingPath](Environment& env) {
      env.recordingPath = [recordingPath] { return recordingPath; };
    });
    ASSERT_EQ(Open(*context), 0);
    ASSERT_TRUE(WaitFor([&] { return context->links.serial.connection.Current() != nullptr; }));
    ASSERT_EQ(QueryState(*context), Running);
    ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
    SetAxisProcessingMode(*context, false);
  }

  // Writes the packet and waits for its position command.
  void Drive(float axis1) {
    const _kelma_data_packet packet = Targets(axis1);
    Write(*context, &packet);
    const std::string command = PositionCommand4(std::clamp(axis1, 0.01F, 0.99F), 0.5F, 0.5F, 0.5F);
    ASSERT_TRUE(controller->WaitForCommand(command)) << command;
  }

  std::vector<std::string> PositionCommands() const {
    std::vector<std::string> all = controller->Commands();
    std::vector<std::string> positions;
    std::copy_if(all.begin(), all.end(), std::back_inserter(positions),
                 [](const std::string& c) { return c.size() == 10 && c[0] == 'p'; });
    return positions;
  }

  // The update thread writes a cycle's record after the cycle's commands: wait for it.
  static bool WaitForRecords(const std::filesystem::path& path, std::size_t count) {
    return WaitFor([&] { return ReadRecording(ReadAll(path)).records.size() >= count; });
  }

  std::filesystem::path File(const char* name) const {
    return std::filesystem::path(folder.folder()) / name;
  }
};

// Open starts the recording named by the environment; every cycle gives one record, whose
// targets are those of its position command.
TEST_F(RecorderTest, EveryProcessedPacketIsOneRecord) {
  const std::filesystem::path path = File("drive.krec");
  Start(path.string());
  for (float axis1 : {0.1F, 0.2F, 0.3F, 0.4F}) {
    Drive(axis1);
  }
  SetOriginMode(*context, true);
  ASSERT_TRUE(controller->WaitForCommand("pFF000080;"));
  SetOriginMode(*context, false);
  Drive(0.6F);  // the sentinel: the last cycle of the drive
  const std::vector<std::string> positions = PositionCommands();
  ASSERT_TRUE(WaitForRecords(path, positions.size()));
  ASSERT_EQ(context->recorder.Stop(), 0);

  const ReadResult read = ReadRecording(ReadAll(path));
  ASSERT_EQ(read.status, ReadStatus::Complete) << read.message;
  ASSERT_EQ(read.records.size(), positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const recording::Record& r = read.records[i];
    const bool origin = (r.flags & recording::kFlagOriginMode) != 0;
    const std::string sent =
        origin ? "pFF000080;"
               : PositionCommand4(r.targets[0], r.targets[1], r.targets[2], r.targets[3]);
    EXPECT_EQ(sent, positions[i]) << i;
    if (i > 0) {
      EXPECT_GE(r.timeNs - read.records[i - 1].timeNs, 5'000'000) << i;
    }
  }
  EXPECT_EQ(read.records.front().flags, recording::kFlagAxisProcessing);
  EXPECT_EQ(read.records.back().packet.axis1, 0.6F);
  EXPECT_EQ(read.records.back().flags, 0);
  EXPECT_EQ(
      std::count_if(read.records.begin(), read.records.end(),
                    [](const auto& r) { return (r.flags & recording::kFlagOriginMode) != 0; }),
      1);
  EXPECT_EQ(context->recorder.Stop(), -1);
}

TEST_F(RecorderTest, StartsAndStopsWhileTheSeatMoves) {
  Start();
  Drive(0.2F);
  const std::filesystem::path first = File("first.krec");
  ASSERT_EQ(context->recorder.Start(first.string()), 0);
  EXPECT_EQ(context->recorder.Start(File("second.krec").string()), -1);
  Drive(0.3F);
  ASSERT_TRUE(WaitForRecords(first, 1));
  ASSERT_EQ(context->recorder.Stop(), 0);
  Drive(0.4F);
  const ReadResult read = ReadRecording(ReadAll(first));
  ASSERT_EQ(read.status, ReadStatus::Complete) << read.message;
  ASSERT_EQ(read.records.size(), 1U);
  EXPECT_EQ(read.records[0].packet.axis1, 0.3F);
  EXPECT_FALSE(std::filesystem::exists(File("second.krec")));
}

TEST_F(RecorderTest, AnUnwritablePathIsOneMessageAndTheSeatMovesOn) {
  const std::string path = File("no-such-folder/drive.krec").string();
  Start(path);
  Drive(0.2F);
  EXPECT_EQ(context->recorder.Start(path), -1);
  Drive(0.3F);
  const std::vector<std::string> lines = BacklogLines();
  EXPECT_EQ(CountContaining(lines, "could not be created"), 2U);
  EXPECT_EQ(CountContaining(lines, "The recording file " + path + " could not be created: "), 2U);
  EXPECT_EQ(QueryState(*context), Running);
}

// A file size limit stands in for a full disk: the write that passes it fails with EFBIG once
// SIGXFSZ is ignored. The recording stops with one message; cycles go on, and the file keeps
// its whole records.
TEST_F(RecorderTest, AFullDiskStopsTheRecordingWithOneMessage) {
  Start();
  const std::filesystem::path path = File("full.krec");
  const rlim_t limit = recording::kHeaderSize + 3 * recording::kRecordFixedSize + 50;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  ASSERT_EQ(context->recorder.Start(path.string()), 0);
  for (int i = 1; i <= 8; ++i) {
    Drive(0.05F * static_cast<float>(i));
  }
  EXPECT_FALSE(context->recorder.Active());
  Drive(0.9F);

  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(CountContaining(BacklogLines(), "has stopped: the file could not be written"), 1U);
  EXPECT_EQ(QueryState(*context), Running);
  const std::string bytes = ReadAll(path);
  EXPECT_EQ(bytes.size(), limit);
  const ReadResult read = ReadRecording(bytes);
  EXPECT_EQ(read.status, ReadStatus::CutShort) << read.message;
  ASSERT_EQ(read.records.size(), 3U);
  EXPECT_EQ(read.records[2].packet.axis1, 0.15F);
  EXPECT_EQ(context->recorder.Stop(), -1);
}

// A park of the host watchdog and the gentle resume after it are marked, so that a replay can
// send what the cycle sent.
TEST_F(RecorderTest, TheWatchdogsParkAndTheGentleResumeAreMarked) {
  const std::filesystem::path path = File("park.krec");
  Start(path.string());
  Drive(0.2F);
  ASSERT_EQ(SetHostTimeout(*context, 100), 0);
  // The host goes quiet: the park's origin command is the event.
  ASSERT_TRUE(controller->WaitForCommand("pFF000080;"));
  ASSERT_TRUE(IsParked(*context));
  Drive(0.3F);  // ends the park; the speed and acceleration are the origin ones for 1 s
  ASSERT_TRUE(controller->WaitForCommand("a661AFFFF;"));
  SetHostTimeout(*context, 0);
  const std::vector<std::string> positions = PositionCommands();
  ASSERT_TRUE(WaitForRecords(path, positions.size()));
  ASSERT_EQ(context->recorder.Stop(), 0);
  const ReadResult read = ReadRecording(ReadAll(path));
  ASSERT_EQ(read.records.size(), positions.size());
  const auto flagged = [&](uint16_t flag) {
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if ((read.records[i].flags & flag) != 0) {
        sent.push_back(positions[i]);
      }
    }
    return sent;
  };
  EXPECT_EQ(flagged(recording::kFlagParked), (std::vector<std::string>{"pFF000080;"}));
  EXPECT_EQ(flagged(recording::kFlagGentleResume).front(), "p4D808080;");
  EXPECT_EQ(flagged(recording::kFlagOriginMode), std::vector<std::string>{});
}

}  // namespace
}  // namespace KELMASDK

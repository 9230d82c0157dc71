// The profile stage in the update loop, against the controller simulator: the profile a call or
// Open chooses shapes the pose before the stages after it; a live edit is noticed within about a
// second and blended in at no more than the rate limit; an invalid edit, or the file replaced by
// a folder, a fifo or a link, is refused and the old profile stays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cueing.h"
#include "engine/cycle_stage.h"
#include "engine/packet_exchange.h"
#include "engine/profile_operations.h"
#include "engine/profile_source.h"
#include "engine/profile_stage.h"
#include "platform/clock.h"
#include "recording/recording_format.h"
#include "test_support/backlog.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

struct Seen {
  int64_t startNs;
  float pitch;
  float roll;
};

struct PoseLog {
  std::mutex mutex;
  std::vector<Seen> cycles;

  std::vector<Seen> Copy() {
    const std::lock_guard<std::mutex> guard(mutex);
    return cycles;
  }
  float LastPitch() {
    const std::lock_guard<std::mutex> guard(mutex);
    return cycles.empty() ? NAN : cycles.back().pitch;
  }
};

// Placed after the profile stage: the pose the later stages get.
class PoseWatch final : public CycleStage {
 public:
  explicit PoseWatch(std::shared_ptr<PoseLog> log) : log_(std::move(log)) {}
  void Run(Cycle& cycle) override {
    const std::lock_guard<std::mutex> guard(log_->mutex);
    log_->cycles.push_back({cycle.startNs, cycle.packet.pitch, cycle.packet.roll});
  }

 private:
  std::shared_ptr<PoseLog> log_;
};

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string PitchProfile(double gain, double rateLimit) {
  return "{\"version\": 1, \"inputs\": {\"pitch\": {\"gain\": " + std::to_string(gain) +
         ", \"rateLimit\": " + std::to_string(rateLimit) + "}}}";
}

std::string ActiveText(const std::string& path) { return "The profile " + path + " is active."; }

bool HasLineStartingWith(const std::string& start) {
  const std::vector<std::string> lines = BacklogLines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

class ProfileStageTest : public SimulatedContextTest<> {
 protected:
  // Opens with `profilePath` as KELMA_PROFILE (empty: none) and the pose watch after the
  // profile stage.
  void OpenWith(const std::string& profilePath) {
    StartSimulated({}, [profilePath](Environment& env) {
      env.profilePath = [profilePath] { return profilePath; };
    });
    context->extraStage = [log = log](ClientContext&) -> std::unique_ptr<CycleStage> {
      return std::make_unique<PoseWatch>(log);
    };
    ASSERT_EQ(Open(*context), 0);
    ASSERT_TRUE(WaitFor([&] { return context->ready.load(); }));
  }
  void WritePitch(float pitch) {
    _kelma_data_packet packet = InitialPacket();
    packet.pitch = pitch;
    packet.roll = 0.25F;
    ASSERT_EQ(Write(*context, &packet), 0);
  }
  bool PitchReaches(float value) {
    return WaitFor([&] { return std::fabs(log->LastPitch() - value) < 1e-6F; });
  }
  std::string Path(const std::string& name) const { return folder.path() + "/" + name; }

  std::shared_ptr<PoseLog> log = std::make_shared<PoseLog>();
};

// With no profile anywhere the backlog holds what it held before profiles existed: no word of
// them, up to the first cycle's command.
TEST_F(ProfileStageTest, NoProfileSendsThePoseAsWrittenAndNeverAsksForACycle) {
  OpenWith("");
  ASSERT_TRUE(controller->WaitForCommand("p80808080;"));
  EXPECT_EQ(BacklogCount(kNoProfileMessage), 0U) << BacklogText();
  EXPECT_FALSE(HasLineStartingWith("The profile ")) << BacklogText();
  WritePitch(0.123456F);
  ASSERT_TRUE(PitchReaches(0.123456F));
  for (const Seen& seen : log->Copy()) {
    EXPECT_EQ(seen.roll, seen.pitch == 0.0F ? 0.0F : 0.25F);
  }
  EXPECT_EQ(log->Copy().back().pitch, 0.123456F);
  ProfileStage idle(*context);
  idle.LoopStarted(platform::MonotonicNowNs(), LoopStart::First);
  EXPECT_EQ(idle.NextDeadlineNs(), platform::kNoDeadlineNs);
}

TEST_F(ProfileStageTest, ACallBeforeOpenWinsOverTheEnvironment) {
  const std::string fromEnv = Path("env.json");
  const std::string fromCall = Path("call.json");
  WriteFile(fromEnv, PitchProfile(0.25, 0));
  WriteFile(fromCall, PitchProfile(0.5, 0));
  StartSimulated({},
                 [fromEnv](Environment& env) { env.profilePath = [fromEnv] { return fromEnv; }; });
  context->extraStage = [l = log](ClientContext&) -> std::unique_ptr<CycleStage> {
    return std::make_unique<PoseWatch>(l);
  };
  ASSERT_EQ(LoadProfile(*context, fromCall), 0);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return context->ready.load(); }));
  WritePitch(0.8F);
  ASSERT_TRUE(PitchReaches(0.4F));
  EXPECT_GE(BacklogCount(ActiveText(fromCall)), 1U);
  EXPECT_EQ(BacklogCount(ActiveText(fromEnv)), 0U);
}

TEST_F(ProfileStageTest, ALiveEditIsNoticedWithinASecondAndBlendedAtTheRateLimit) {
  const std::string path = Path("live.json");
  WriteFile(path, PitchProfile(1.0, 0));
  OpenWith(path);
  EXPECT_TRUE(InOrder(BacklogLines(), {ActiveText(path)}));
  WritePitch(0.8F);
  ASSERT_TRUE(PitchReaches(0.8F));

  WriteFile(path, PitchProfile(0.5, 0.5) + "\n");
  const int64_t editedNs = platform::MonotonicNowNs();
  ASSERT_TRUE(WaitFor([&] { return BacklogCount(ActiveText(path)) == 2; }));
  ASSERT_TRUE(PitchReaches(0.4F));
  const std::vector<Seen> cycles = log->Copy();
  // The first cycle that moved after the edit.
  std::size_t first = 0;
  while (first < cycles.size() &&
         (cycles[first].startNs < editedNs || cycles[first].pitch == 0.8F)) {
    ++first;
  }
  ASSERT_LT(first, cycles.size());
  const double noticedAfter = static_cast<double>(cycles[first].startNs - editedNs) * 1e-9;
  std::printf("edit noticed after %.3f s\n", noticedAfter);
  EXPECT_LT(noticedAfter, 1.5);
  // Never faster than 0.5 per second, sampled every cycle; the whole way takes 0.8 s or more.
  for (std::size_t i = first; i < cycles.size(); ++i) {
    const double dt =
        std::min(static_cast<double>(cycles[i].startNs - cycles[i - 1].startNs) * 1e-9,
                 profile::kMaxStepSeconds);
    EXPECT_LE(std::fabs(cycles[i].pitch - cycles[i - 1].pitch), 0.5 * dt + 1e-6) << i;
  }
  EXPECT_GE(static_cast<double>(cycles.back().startNs - cycles[first - 1].startNs) * 1e-9,
            0.8 - 0.05);
}

TEST_F(ProfileStageTest, InvalidEditsAndReplacementsAreRefusedAndTheOldProfileStays) {
  const std::string path = Path("kept.json");
  WriteFile(path, PitchProfile(0.5, 0));
  OpenWith(path);
  WritePitch(0.8F);
  ASSERT_TRUE(PitchReaches(0.4F));

  struct Replacement {
    const char* what;
    std::function<void()> make;
    std::string says;
  };
  const std::vector<Replacement> replacements = {
      {"out of range",
       [&] { WriteFile(path, "{\"version\": 1,\n\"inputs\": {\"pitch\": {\"gain\": 9}}}"); },
       "line 2, key inputs.pitch.gain: 9 is outside 0 to 4. The profile before stays active."},
      {"not JSON", [&] { WriteFile(path, "{\"version\": 1, \"inputs\": {"); }, "line 1"},
      {"a folder",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       "not a regular file"},
      {"a fifo",
       [&] {
         std::filesystem::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a link",
       [&] {
         std::filesystem::remove(path);
         WriteFile(Path("target.json"), PitchProfile(1.0, 0));
         std::filesystem::create_symlink(Path("target.json"), path);
       },
       "not a regular file"},
      {"removed", [&] { std::filesystem::remove(path); }, "the file does not exist"},
  };
  float pitch = 0.8F;
  for (const Replacement& r : replacements) {
    SCOPED_TRACE(r.what);
    Debug::ClearBackLog();
    r.make();
    ASSERT_TRUE(
        WaitFor([&] { return HasLineStartingWith("The profile " + path + " is refused: "); }));
    EXPECT_TRUE(HasLineStartingWith("The profile " + path + " is refused: ")) << BacklogText();
    EXPECT_NE(BacklogText().find(r.says), std::string::npos) << BacklogText();
    // The loop goes on, with the old profile: the next packet is halved.
    pitch -= 0.1F;
    WritePitch(pitch);
    ASSERT_TRUE(PitchReaches(pitch * 0.5F));
  }
  // A valid file again becomes the profile.
  WriteFile(path, PitchProfile(1.0, 0));
  ASSERT_TRUE(PitchReaches(pitch));
}

std::vector<recording::Record> ReadRecorded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  recording::ReadResult read = recording::ReadRecording(bytes);
  EXPECT_EQ(read.status, recording::ReadStatus::Complete) << read.message;
  return std::move(read.records);
}

// The identity a profile of this content gets (a hash of the bytes).
uint32_t IdentityOf(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  return LoadProfileFile(path).identity;
}

TEST_F(ProfileStageTest, TheRecordingHoldsThePoseAfterTheProfileAndItsIdentity) {
  const std::string path = Path("halve.json");
  const std::string halve = PitchProfile(0.5, 0);
  const std::string quarter = PitchProfile(0.25, 0) + "\n";
  const uint32_t halveIdentity = IdentityOf(Path("copy.json"), halve);
  const uint32_t quarterIdentity = IdentityOf(Path("copy.json"), quarter);
  ASSERT_NE(halveIdentity, quarterIdentity);
  WriteFile(path, halve);
  OpenWith(path);
  const std::string recordingPath = Path("drive.krec");
  ASSERT_EQ(context->recorder.Start(recordingPath), 0);
  WritePitch(0.8F);
  ASSERT_TRUE(PitchReaches(0.4F));
  // A live edit: the cycles from its blend on carry the new identity.
  WriteFile(path, quarter);
  ASSERT_TRUE(PitchReaches(0.2F));
  // A sentinel packet after it: once it is taken, the records before it are written.
  WritePitch(0.6F);
  ASSERT_TRUE(PitchReaches(0.15F));
  ASSERT_EQ(Close(*context), 0);
  const std::vector<recording::Record> records = ReadRecorded(recordingPath);
  ASSERT_FALSE(records.empty());
  bool sawHalf = false;
  std::size_t edited = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const recording::Record& record = records[i];
    SCOPED_TRACE(i);
    EXPECT_NE(record.packet.pitch, 0.8F);
    EXPECT_NE(record.packet.pitch, 0.6F);
    sawHalf = sawHalf || record.packet.pitch == 0.4F;
    // Every cycle holds the active profile: the first one's until the edit, then the edit's.
    EXPECT_NE(record.flags & recording::kFlagProfile, 0);
    if (record.profile == quarterIdentity && edited == records.size()) {
      edited = i;
    }
    EXPECT_EQ(record.profile, i < edited ? halveIdentity : quarterIdentity);
    if (record.packet.pitch == 0.4F) {
      EXPECT_EQ(record.profile, halveIdentity);
    }
  }
  EXPECT_TRUE(sawHalf);
  // The blend towards the edit starts in the first cycle that carries its identity.
  ASSERT_LT(edited, records.size());
  ASSERT_GT(edited, 0U);
  EXPECT_EQ(records[edited - 1].packet.pitch, 0.4F);
  EXPECT_EQ(records.back().profile, quarterIdentity);
}

TEST_F(ProfileStageTest, WithoutAProfileTheRecordHoldsNoIdentity) {
  OpenWith("");
  const std::string recordingPath = Path("plain.krec");
  ASSERT_EQ(context->recorder.Start(recordingPath), 0);
  WritePitch(0.5F);
  ASSERT_TRUE(PitchReaches(0.5F));
  WritePitch(0.25F);
  ASSERT_TRUE(PitchReaches(0.25F));
  ASSERT_EQ(Close(*context), 0);
  const std::vector<recording::Record> records = ReadRecorded(recordingPath);
  ASSERT_FALSE(records.empty());
  for (const recording::Record& record : records) {
    EXPECT_EQ(record.flags & recording::kFlagProfile, 0);
    EXPECT_EQ(record.profile, 0U);
  }
}

TEST_F(ProfileStageTest, AnEmptyPathBlendsBackToThePacketsAsWrittenAndOpenKeepsIt) {
  const std::string path = Path("halve.json");
  WriteFile(path,
            "{\"version\": 1, \"inputs\": {\"pitch\": {\"gain\": 0.5}}, \"outputs\": "
            "{\"axis1\": {\"invert\": true}}}");
  OpenWith(path);
  ASSERT_EQ(context->recorder.Start(Path("unload.krec")), 0);
  WritePitch(0.8F);
  ASSERT_TRUE(PitchReaches(0.4F));
  Debug::ClearBackLog();
  const int64_t calledNs = platform::MonotonicNowNs();
  ASSERT_EQ(LoadProfile(*context, ""), 0);
  EXPECT_TRUE(InOrder(BacklogLines(), {kNoProfileMessage}));
  ASSERT_TRUE(PitchReaches(0.8F));
  const std::vector<Seen> cycles = log->Copy();
  std::size_t first = 0;
  while (first < cycles.size() &&
         (cycles[first].startNs < calledNs || cycles[first].pitch == 0.4F)) {
    ++first;
  }
  ASSERT_LT(first, cycles.size());
  ASSERT_GT(first, 0U);
  // The same one-second blend as towards a profile: 0.4 to 0.8 at most 0.4 per second.
  for (std::size_t i = first; i < cycles.size(); ++i) {
    const double dt =
        std::min(static_cast<double>(cycles[i].startNs - cycles[i - 1].startNs) * 1e-9,
                 profile::kMaxStepSeconds);
    EXPECT_LE(cycles[i].pitch - cycles[i - 1].pitch, 0.4 * dt / profile::kBlendSeconds + 1e-6) << i;
  }
  EXPECT_GE(static_cast<double>(cycles.back().startNs - cycles[first - 1].startNs) * 1e-9,
            profile::kBlendSeconds - 0.05);
  WritePitch(0.7F);
  ASSERT_TRUE(PitchReaches(0.7F));
  ASSERT_EQ(Close(*context), 0);
  ASSERT_EQ(context->recorder.Stop(), 0);
  const std::vector<recording::Record> unloaded = ReadRecorded(Path("unload.krec"));
  ASSERT_FALSE(unloaded.empty());
  EXPECT_NE(unloaded.front().flags & recording::kFlagProfile, 0);
  // From the call on no cycle holds the profile's identity.
  for (const recording::Record& record : unloaded) {
    if (record.timeNs > calledNs) {
      EXPECT_EQ(record.flags & recording::kFlagProfile, 0);
      EXPECT_EQ(record.profile, 0U);
    }
  }

  // Pitch 0.6, then 0.7, each reached, recorded to `name` up to the Close.
  const auto DriveRecorded = [&](const char* name) {
    EXPECT_EQ(context->recorder.Start(Path(name)), 0);
    WritePitch(0.6F);
    EXPECT_TRUE(PitchReaches(0.6F));
    WritePitch(0.7F);
    EXPECT_TRUE(PitchReaches(0.7F));
    EXPECT_EQ(Close(*context), 0);
    EXPECT_EQ(context->recorder.Stop(), 0);
    return ReadRecorded(Path(name));
  };

  // The call's choice outlasts a new Open: no profile, over KELMA_PROFILE.
  Debug::ClearBackLog();
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return context->ready.load(); }));
  // Given up before, nothing is given up now: no word of a profile.
  EXPECT_EQ(BacklogCount(kNoProfileMessage), 0U) << BacklogText();
  EXPECT_EQ(BacklogCount(ActiveText(path)), 0U);
  const std::vector<recording::Record> reopened = DriveRecorded("none.krec");
  ASSERT_FALSE(reopened.empty());
  EXPECT_EQ(reopened.back().flags & recording::kFlagProfile, 0);

  // The same packets on an object that never had a profile: the same targets, axis1's map gone
  // with the rest, after the blend and after the new Open.
  OpenWith("");
  const std::vector<recording::Record> never = DriveRecorded("never.krec");
  ASSERT_FALSE(never.empty());
  const recording::Record& reference = never.back();
  ASSERT_EQ(reference.packet.pitch, 0.7F);
  for (const recording::Record* record : {&unloaded.back(), &reopened.back()}) {
    ASSERT_EQ(record->packet.pitch, 0.7F);
    EXPECT_EQ(std::memcmp(record->targets, reference.targets, sizeof(reference.targets)), 0)
        << record->targets[0] << " " << reference.targets[0];
  }
  EXPECT_NE(unloaded.front().targets[0], reference.targets[0]);
}

TEST_F(ProfileStageTest, TheProgramsFileMapsTheActuatorTargets) {
  const std::filesystem::path profiles = std::filesystem::path(folder.path()) / "profiles";
  std::filesystem::create_directory(profiles);
  std::filesystem::permissions(profiles, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  WriteFile((profiles / "default.json").string(), PitchProfile(0.5, 0));
  WriteFile((profiles / "racer.json").string(),
            "{\"version\": 1, \"outputs\": {\"axis1\": {\"invert\": true}, "
            "\"axis2\": {\"min\": 0.5, \"max\": 1}}}");
  StartSimulated(
      {}, [](Environment& env) { env.hostProgramName = [] { return std::string("racer"); }; });
  SetAxisProcessingMode(*context, false);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return context->ready.load(); }));
  EXPECT_EQ(BacklogCount(ActiveText((profiles / "racer.json").string())), 1U);
  // The host's targets as written: axis1 0.25 inverted is 0.75, axis2 0.25 onto 0.5 to 1 is
  // 0.625, the others pass.
  _kelma_data_packet packet = InitialPacket();
  packet.axis1 = 0.25F;
  packet.axis2 = 0.25F;
  ASSERT_EQ(Write(*context, &packet), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> commands = MotionCommands();
    return !commands.empty() && commands.back() == "pBF9F8080;";
  })) << (MotionCommands().empty() ? "" : MotionCommands().back());
}

std::string CueingProfile(double tiltGain, double rollWorkspace) {
  return "{\"version\": 1, \"cueing\": {\"tiltGain\": " + std::to_string(tiltGain) +
         ", \"workspace\": [" + std::to_string(rollWorkspace) +
         ", 0.2, 0.2, 0.05, 0.05, 0.05], \"translationWn\": [3, 4, 5]}}";
}

kelma_cueing ReadCueing(const ClientContext& context) {
  kelma_cueing c{};
  c.size = sizeof(kelma_cueing);
  EXPECT_EQ(GetCueing(context, &c), 0);
  return c;
}

TEST_F(ProfileStageTest, TheActiveProfilesCueingReachesTheFilterAndFollowsAnEdit) {
  const std::string path = Path("cueing.json");
  WriteFile(path, CueingProfile(0.5, 0.3));
  OpenWith(path);
  ASSERT_TRUE(WaitFor([&] { return ReadCueing(*context).tiltGain == 0.5F; }));
  kelma_cueing c = ReadCueing(*context);
  EXPECT_EQ(c.workspace[0], 0.3F);
  EXPECT_EQ(c.workspace[5], 0.05F);
  EXPECT_EQ(c.translationWn[2], 5.0F);
  // Keys the file leaves out take the documented defaults.
  EXPECT_EQ(c.tiltWn, 5.0F);
  EXPECT_EQ(c.channelGain[4], 1.0F);

  WriteFile(path, CueingProfile(2.0, 0.4) + "\n");
  ASSERT_TRUE(WaitFor([&] { return ReadCueing(*context).tiltGain == 2.0F; }));
  EXPECT_EQ(ReadCueing(*context).workspace[0], 0.4F);
}

TEST_F(ProfileStageTest, AProfileWithoutCueingLeavesTheHostsParameters) {
  const std::string path = Path("plain.json");
  WriteFile(path, PitchProfile(0.5, 0));
  OpenWith(path);
  WritePitch(0.8F);
  ASSERT_TRUE(PitchReaches(0.4F));
  kelma_cueing host = ReadCueing(*context);
  host.tiltGain = 3.0F;
  ASSERT_EQ(SetCueing(*context, &host), 0);
  // An edit that becomes active, still without a cueing section.
  WriteFile(path, PitchProfile(0.25, 0) + "\n");
  ASSERT_TRUE(PitchReaches(0.2F));
  EXPECT_EQ(ReadCueing(*context).tiltGain, 3.0F);
}

}  // namespace
}  // namespace KELMASDK

// kelmactl profile: new, check, show and plot, as a person runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelmactl_test_support.h"
#include "profile/profile_file_format.h"
#include "recording/recording_format.h"

namespace {

using namespace kelmactl_test;
namespace profile = KELMASDK::profile;

TEST_F(KelmactlTest, ProfileNewThenCheckRoundTripsUnchanged) {
  const std::string file = File("fresh.json").string();
  const Ran made = Ctl({"profile", "new", file});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string written = ReadAll(file);
  // The defaults, with the cueing section written out.
  profile::Profile fresh;
  fresh.cueing = profile::CueingSettings{};
  EXPECT_EQ(written, profile::ProfileToJson(fresh));
  const Ran checked = Ctl({"profile", "check", file});
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "The profile " + file + " is valid.\n");
  EXPECT_EQ(ReadAll(file), written);
  const profile::ParsedProfile parsed = profile::ParseProfile(written);
  ASSERT_TRUE(parsed.profile.has_value());
  EXPECT_EQ(*parsed.profile, fresh);
  // An existing file is kept unless --force.
  WriteAll(file, "{\"version\": 1}");
  EXPECT_EQ(Ctl({"profile", "new", file}).code, 1);
  EXPECT_EQ(ReadAll(file), "{\"version\": 1}");
  EXPECT_EQ(Ctl({"profile", "new", file, "--force"}).code, 0);
  EXPECT_EQ(ReadAll(file), written);
}

TEST_F(KelmactlTest, ProfileCheckExitsOneNamingTheLineAndKey) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"{\"version\": 1,\n \"inputs\": {\"yaw\": {\"rateLimit\": -1}}}",
       "is refused: line 2, key inputs.yaw.rateLimit: -1 is outside 0 to 100.\n"},
      {"{\"version\": 1,\n \"cueing\": {\"tiltWn\": 0}}",
       "is refused: line 2, key cueing.tiltWn: 0 is outside 0 (excluded) to 200.\n"},
      {"{\"version\": 1, \"version\": 1}", "is refused: line 1: the key version is given twice.\n"},
      {"", "is refused: line 1"},
  };
  for (const Case& c : cases) {
    const std::string file = File("bad.json").string();
    WriteAll(file, c.text);
    const Ran ran = Ctl({"profile", "check", file});
    EXPECT_EQ(ran.code, 1) << c.text;
    EXPECT_NE(ran.out.find(c.says), std::string::npos) << ran.out;
  }
  const std::string unknown = File("unknown.json").string();
  WriteAll(unknown, "{\"version\": 1,\n\"extra\": 1}");
  const Ran ran = Ctl({"profile", "check", unknown});
  EXPECT_EQ(ran.code, 0);
  EXPECT_NE(ran.out.find("has keys this library does not know: extra (line 2)."), std::string::npos)
      << ran.out;
  EXPECT_EQ(Ctl({"profile", "check"}).code, 2);
  EXPECT_EQ(Ctl({"profile", "fly"}).code, 2);
  EXPECT_EQ(Ctl({"profile"}).code, 2);
}

TEST_F(KelmactlTest, ProfileShowTellsTheFileAProgramGets) {
  const std::filesystem::path profiles = File("Travenor") / "profiles";
  const Ran none = Ctl({"profile", "show", "--program", "racer"});
  EXPECT_EQ(none.code, 0);
  EXPECT_NE(none.out.find("No profile: the packets are sent as written."), std::string::npos)
      << none.out;
  std::filesystem::create_directories(profiles);
  std::filesystem::permissions(File("Travenor"), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::filesystem::permissions(profiles, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  WriteAll(profiles / "default.json", "{\"version\": 1}");
  WriteAll(profiles / "racer.json", "{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": 0.5}}}");
  const Ran racer = Ctl({"profile", "show", "--program", "racer"});
  EXPECT_EQ(racer.code, 0);
  EXPECT_NE(racer.out.find("The profile " + (profiles / "racer.json").string() + " is active."),
            std::string::npos)
      << racer.out;
  EXPECT_NE(racer.out.find("\"roll\": {\"gain\": 0.5,"), std::string::npos) << racer.out;
  const Ran other = Ctl({"profile", "show", "--program", "flyer"});
  EXPECT_NE(other.out.find((profiles / "default.json").string() + " is active."), std::string::npos)
      << other.out;
  const std::string chosen = File("chosen.json").string();
  WriteAll(chosen, "{\"version\": 1}");
  const Ran variable = Ctl({"profile", "show", "--program", "racer"}, {"KELMA_PROFILE=" + chosen});
  EXPECT_NE(variable.out.find("The profile " + chosen + " is active."), std::string::npos)
      << variable.out;
}

TEST_F(KelmactlTest, ProfilePlotDrawsEveryInputsStepResponse) {
  const std::string file = File("smooth.json").string();
  WriteAll(file,
           "{\"version\": 1, \"inputs\": {\"roll\": {\"smoothingTau\": 0.1}, "
           "\"pitch\": {\"rateLimit\": 2}}}");
  const std::string out = File("step.svg").string();
  const Ran ran = Ctl({"profile", "plot", file, "-o", out});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string svg = ReadAll(out);
  for (const char* name : {"roll", "pitch", "yaw", "heave", "sway", "surge"}) {
    EXPECT_NE(svg.find(std::string("id=\"") + name + "\""), std::string::npos) << name;
  }
  EXPECT_EQ(Ctl({"profile", "plot", file, "-o", File("step.txt").string()}).code, 2);
}

// Fifteen records: five without a profile, five with one, five after an edit of it; with
// `cueing`, the last record a cueing cycle.
std::string ProfileRecording(bool cueing) {
  std::string bytes = recording::EncodeHeader();
  for (uint32_t i = 0; i < 15; ++i) {
    recording::Record r;
    r.sequence = i;
    r.timeNs = int64_t{i} * 10'000'000;
    r.flags = recording::kFlagAxisProcessing;
    if (i >= 5) {
      r.flags |= recording::kFlagProfile;
      r.profile = i < 10 ? 0xA1B2C3D4U : 7U;
    }
    if (cueing && i == 14) {
      r.flags |= recording::kFlagCueing;
    }
    recording::EncodeRecord(r, bytes);
  }
  return bytes;
}

TEST_F(KelmactlTest, ExportAddsTheProfileColumnToARecordingWithAProfile) {
  for (const bool cueing : {false, true}) {
    SCOPED_TRACE(cueing ? "with cueing" : "without cueing");
    WriteAll(File("profiled.krec"), ProfileRecording(cueing));
    const Ran ran = Ctl({"export", File("profiled.krec").string(), "--csv"});
    ASSERT_EQ(ran.code, 0) << ran.err;
    const std::vector<std::string> lines = Lines(ran.out);
    ASSERT_EQ(lines.size(), 16U);
    const std::string end = cueing ? ",cueingHeave,profile" : ",commands,profile";
    EXPECT_EQ(lines[0].substr(lines[0].size() - end.size()), end) << lines[0];
    // The identity in decimal; 0 for a cycle without a profile.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), ",0") << lines[1];
    EXPECT_EQ(lines[6].substr(lines[6].size() - 11), ",2712847316") << lines[6];
    EXPECT_EQ(lines[15].substr(lines[15].size() - 2), ",7") << lines[15];
  }
  // A recording without a profile has no such column.
  WriteAll(
      File("plain.krec"), recording::EncodeHeader() + [] {
        std::string record;
        recording::EncodeRecord(recording::Record{}, record);
        return record;
      }());
  const Ran plain = Ctl({"export", File("plain.krec").string(), "--csv"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  const std::string header = Lines(plain.out).at(0);
  EXPECT_EQ(header.substr(header.size() - 9), ",commands") << header;
}

}  // namespace

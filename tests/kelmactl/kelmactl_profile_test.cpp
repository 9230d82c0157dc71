// kelmactl profile: new, check, show and plot, as a person runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelmactl_test_support.h"
#include "profile/profile_file_format.h"

namespace {

using namespace kelmactl_test;
namespace profile = KELMASDK::profile;

TEST_F(KelmactlTest, ProfileNewThenCheckRoundTripsUnchanged) {
  const std::string file = File("fresh.json").string();
  const Ran made = Ctl({"profile", "new", file});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string written = ReadAll(file);
  EXPECT_EQ(written, profile::ProfileToJson(profile::Profile{}));
  const Ran checked = Ctl({"profile", "check", file});
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "The profile " + file + " is valid.\n");
  EXPECT_EQ(ReadAll(file), written);
  const profile::ParsedProfile parsed = profile::ParseProfile(written);
  ASSERT_TRUE(parsed.profile.has_value());
  EXPECT_EQ(*parsed.profile, profile::Profile{});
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

}  // namespace

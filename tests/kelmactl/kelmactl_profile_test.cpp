// kelmactl profile: new, check, show and plot, as a person runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "kelmactl_test_support.h"
#include "plot_reading.h"
#include "profile/profile_file_format.h"
#include "recording/recording_format.h"

namespace {

using namespace kelmactl_test;
namespace profile = KELMASDK::profile;

TEST_F(KelmactlTest, ProfileNewThenCheckRoundTripsUnchanged) {
  const std::string file = File("fresh.json").string();
  const Ran made = Ctl({"profile", "new", file});
  ASSERT_EQ(made.code, 0) << made.err;
  // This text is the reference for the rest of the test: check must leave the file equal to it,
  // and --force must bring it back.
  const std::string written = ReadAll(file);
  // The defaults, with the cueing section written out.
  profile::Profile fresh;
  fresh.cueing = profile::CueingSettings{};
  EXPECT_EQ(written, profile::ProfileToJson(fresh));
  const Ran checked = Ctl({"profile", "check", file});
  EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "The profile " + file + " is valid.\n");
  EXPECT_EQ(ReadAll(file), written);
  // The comparison above goes through ProfileToJson on both sides, so a value it wrote wrongly
  // would match itself. Reading the text back and comparing the fields covers that.
  const profile::ParsedProfile parsed = profile::ParseProfile(written);
  ASSERT_TRUE(parsed.profile.has_value());
  EXPECT_EQ(*parsed.profile, fresh);
  // An existing file is kept unless --force.
  WriteAll(file, "{\"version\": 1}");
  // The short text put in the file is a valid profile too, but differs from what new writes, so an
  // overwrite would show in the next read. The refusal exits 1, not the 2 of a usage error.
  EXPECT_EQ(Ctl({"profile", "new", file}).code, 1);
  EXPECT_EQ(ReadAll(file), "{\"version\": 1}");
  EXPECT_EQ(Ctl({"profile", "new", file, "--force"}).code, 0);
  EXPECT_EQ(ReadAll(file), written);
}

// The verdict on a profile is looked for on standard output, and a refused file exits 1. Exit code
// 2 is left to wrong command lines, tried at the end.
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
  // An unknown key is reported with its line but does not make the profile invalid, so the exit
  // code stays 0.
  const std::string unknown = File("unknown.json").string();
  WriteAll(unknown, "{\"version\": 1,\n\"extra\": 1}");
  const Ran ran = Ctl({"profile", "check", unknown});
  EXPECT_EQ(ran.code, 0);
  EXPECT_NE(ran.out.find("has keys this library does not know: extra (line 2)."), std::string::npos)
      << ran.out;
  // Three incomplete or wrong command lines: no file, an unknown subcommand, and no subcommand at
  // all.
  EXPECT_EQ(Ctl({"profile", "check"}).code, 2);
  EXPECT_EQ(Ctl({"profile", "fly"}).code, 2);
  EXPECT_EQ(Ctl({"profile"}).code, 2);
}

// The sources are added one at a time, from the weakest to the strongest: no file, default.json,
// the program's own file, then the KELMA_PROFILE variable. Each step leaves the earlier files in
// place, so the answer shows which one wins.
TEST_F(KelmactlTest, ProfileShowTellsTheFileAProgramGets) {
  const std::filesystem::path profiles = File("Travenor") / "profiles";
  // The profiles folder does not exist yet. That is a normal state and not an error, hence exit
  // code 0.
  const Ran none = Ctl({"profile", "show", "--program", "racer"});
  EXPECT_EQ(none.code, 0);
  EXPECT_NE(none.out.find("No profile: the packets are sent as written."), std::string::npos)
      << none.out;
  std::filesystem::create_directories(profiles);
  // With replace the mode becomes exactly read, write and search for the owner, whatever the umask
  // let create_directories give to group and others.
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
  // The comma after 0.5 matters: the file sets nothing but the gain for roll, so further keys
  // after it show that the whole profile is printed, not the file's own text.
  EXPECT_NE(racer.out.find("\"roll\": {\"gain\": 0.5,"), std::string::npos) << racer.out;
  // No flyer.json exists, so this program falls back to default.json although racer.json lies
  // beside it.
  const Ran other = Ctl({"profile", "show", "--program", "flyer"});
  EXPECT_NE(other.out.find((profiles / "default.json").string() + " is active."), std::string::npos)
      << other.out;
  const std::string chosen = File("chosen.json").string();
  WriteAll(chosen, "{\"version\": 1}");
  // Asks for racer again, whose own file is still there, so the variable has to outrank a file
  // that matches the program's name.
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
  // The file names only roll and pitch; the other four inputs must be drawn as well.
  for (const char* name : {"roll", "pitch", "yaw", "heave", "sway", "surge"}) {
    EXPECT_NE(svg.find(std::string("id=\"") + name + "\""), std::string::npos) << name;
  }
  // The output's ending is judged as part of the command line, so a wrong one is a usage error.
  EXPECT_EQ(Ctl({"profile", "plot", file, "-o", File("step.txt").string()}).code, 2);
}

// The number of a panel's top value label ("115.8 mm"): the highest value its lines reach.
double PanelHigh(const std::string& svg, const std::string& panel, const std::string& unit) {
  const std::vector<std::string> groups = Groups(svg, "panel", panel);
  EXPECT_EQ(groups.size(), 1U) << panel;
  // EXPECT_EQ does not end the function, and ASSERT_EQ cannot be used in one that returns a value.
  // An empty result therefore has to be caught here, before front() is called on it.
  for (const Label& label : groups.empty() ? std::vector<Label>{} : Labels(groups.front())) {
    const std::string end = " " + unit;
    // The size test comes first because the subtraction in substr would wrap around for a label
    // shorter than the suffix. The suffix starts with a space, so for "m" a label such as "5 cm"
    // does not match.
    if (label.anchor == "end" && label.text.size() > end.size() &&
        label.text.substr(label.text.size() - end.size()) == end) {
      // stod stops at the space, so "0.1158 m" gives 0.1158.
      return std::stod(label.text);
    }
  }
  ADD_FAILURE() << "no top label in " << panel;
  return 0.0;
}

// The cued channels drawn with the profile's cueing section, or with the defaults when it has
// none, against the closed forms of docs/cueing.md: the surge washout's peak for a 1 m/s^2 step
// (scaled by the translation gain) and the sustained tilt, asin(k a / g).
TEST_F(KelmactlTest, ProfilePlotDrawsTheCuedChannelsWithTheProfilesCueing) {
  double surgePeak = 0.0;
  for (double t = 0.0; t <= 12.0; t += 0.001) {
    surgePeak = std::max(surgePeak, 0.19753 * std::exp(-0.25 * t) - 0.19753 * std::exp(-2.5 * t) -
                                        0.44444 * t * std::exp(-2.5 * t));
  }
  const double deg = 180.0 / 3.14159265358979323846;
  struct Case {
    const char* name;
    const char* text;
    const char* heading;
    double translationHigh;  // m
    double tiltHigh;         // deg
  };
  const Case cases[] = {
      {"no cueing section", "{\"version\": 1}", "the defaults (the profile has no cueing section)",
       surgePeak, std::asin(1.0 / 9.80665) * deg},
      {"halved gains",
       "{\"version\": 1, \"cueing\": {\"translationGain\": [0.5, 0.5, 0.5], \"tiltGain\": 0.5}}",
       "the profile's cueing section", 0.5 * surgePeak, std::asin(0.5 / 9.80665) * deg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = File("cued.json").string();
    WriteAll(file, c.text);
    const std::string out = File("cued.svg").string();
    const Ran ran = Ctl({"profile", "plot", file, "-o", out});
    ASSERT_EQ(ran.code, 0) << ran.err;
    const std::string svg = ReadAll(out);
    EXPECT_NE(svg.find(std::string("cueing: the step responses of ") + c.heading),
              std::string::npos);
    // The smoothed inputs' panel and the cued channels' three, as kelmactl cueing draws them.
    EXPECT_EQ(Count(svg, "class=\"panel\""), 4U);
    // The input and the six channels, and the cued channels' eight.
    EXPECT_EQ(Count(svg, "<polyline"), 7U + 8U);
    // Displacements in millimetres.
    EXPECT_NEAR(PanelHigh(svg, "panel-translation", "mm"), 1000.0 * c.translationHigh,
                5.0 * c.translationHigh);
    EXPECT_NEAR(PanelHigh(svg, "panel-tilt", "deg"), c.tiltHigh, 0.002 * c.tiltHigh);
    EXPECT_EQ(Groups(svg, "panel", "panel-rotation").size(), 1U);
  }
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
      // The first identity lies above 2^31, so an export that treated it as signed would print a
      // negative number.
      r.profile = i < 10 ? 0xA1B2C3D4U : 7U;
    }
    // Only one record, the last, carries the flag, so the export cannot settle its columns from
    // the first record alone.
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
    // The profile column stays last: with cueing, the cueing columns go between commands and
    // profile.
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

// A recording holds the pose after the profile of the drive it recorded: a replay that finds the
// seat through the remembered port, beside the user's profiles folder, must not apply the
// user's default profile once more.
TEST_F(KelmactlTest, AReplayThroughTheRememberedPortAppliesNoProfile) {
  REQUIRE_SANDBOX();
  std::string bytes = recording::EncodeHeader();
  for (uint32_t i = 0; i < 60; ++i) {
    recording::Record r;
    r.sequence = i;
    r.timeNs = 10'000'000LL * i;
    r.flags = recording::kFlagAxisProcessing;
    // The roll swings up to 0.8. The default profile written below has a gain of 0.5 and would cut
    // that to 0.4, so applying it would change the position commands.
    r.packet.roll = static_cast<float>(0.8 * std::sin(i / 6.0));
    r.packet.speedAxis123 = 0.8F;
    r.packet.accelAxis123 = 0.5F;
    recording::EncodeRecord(r, bytes);
  }
  WriteAll(File("drive.krec"), bytes);
  const std::filesystem::path profiles = File("Travenor") / "profiles";
  std::filesystem::create_directories(profiles);
  for (const std::filesystem::path& made : {File("Travenor"), profiles}) {
    std::filesystem::permissions(made, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  WriteAll(profiles / "default.json", "{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": 0.5}}}");

  ControllerSim remembered;
  // Stores this simulator's port, so that the replay without --port reaches it and not the second
  // simulator, which is created only afterwards.
  ASSERT_EQ(Ctl({"remember", PortOf(remembered)}).code, 0);
  const Ran found = Ctl({"replay", File("drive.krec").string()});
  ASSERT_EQ(found.code, 0) << found.err;
  ControllerSim named;
  // The same recording sent to a port given by name is the reference for the comparison.
  const Ran direct = Ctl({"replay", File("drive.krec").string(), "--port", PortOf(named)});
  ASSERT_EQ(direct.code, 0) << direct.err;
  // Waits for at least as many motion commands as there are records, since a simulator may still
  // be taking them in when the replay's process has ended.
  const auto arrived = [](const ControllerSim& controller) {
    return KELMASDK::test_support::WaitFor(
        [&] { return MotionOf(controller).commands.size() >= 60; });
  };
  ASSERT_TRUE(arrived(remembered) && arrived(named));
  // Compares the full lists, so a changed value, a missing command or another order fails.
  EXPECT_EQ(MotionOf(remembered).commands, MotionOf(named).commands);
}

// Angles in degrees and displacements in millimetres on the axes, as the documents give them:
// a rotation rate step of 1 rad/s through s^2 / (s + 2.5)^2, integrated, peaks at 1 / (2.5 e)
// rad; the surge step of 1 m/s^2 at the default gain of 0.15 peaks at 17.4 mm.
TEST_F(KelmactlTest, CueingPlotsGiveDegreesAndMillimetres) {
  const Ran ran = Ctl({"cueing", "-o", File("steps.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string svg = ReadAll(File("steps.svg"));
  EXPECT_NEAR(PanelHigh(svg, "panel-rotation", "deg"),
              180.0 / (2.5 * std::exp(1.0) * 3.14159265358979323846), 0.05);
  EXPECT_GT(PanelHigh(svg, "panel-translation", "mm"), 15.0);
  EXPECT_EQ(svg.find(" rad<"), std::string::npos);
}

// The steps have the documented sizes 0.25, 0.5 and 1: a deadband of 0.3 holds the small step at
// 0 and gives (0.5 - 0.3) / 0.7 for the middle one; an input limit of 0.5 lifts the middle step
// to the end; without settings a channel follows the input.
TEST_F(KelmactlTest, ProfilePlotStepsShowADeadbandAndAnInputLimit) {
  const std::string file = File("shaped.json").string();
  WriteAll(file,
           "{\"version\": 1, \"inputs\": {\"roll\": {\"deadband\": 0.3}, "
           "\"pitch\": {\"inputLimit\": 0.5}}}");
  const Ran ran = Ctl({"profile", "plot", file, "-o", File("shaped.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string svg = ReadAll(File("shaped.svg"));
  const std::string panel = Groups(svg, "panel", "step-response").at(0);
  const double zero = GridY(panel, "0.0");
  const double one = GridY(panel, "1.0");
  ASSERT_GT(zero, one);
  const Box frame = PanelFrame(panel);
  // The value of a channel at the end of each third of the time axis.
  const auto ends = [&](const std::string& channel) {
    std::vector<double> values;
    const std::vector<XY> line = Polylines(Groups(svg, "channel", channel).at(0)).at(0);
    for (int third = 1; third <= 3; ++third) {
      const double until = frame.x + frame.width * third / 3.0 - 2.0;
      double v = 0;
      for (const XY& p : line) {
        if (p.x <= until) {
          v = (zero - p.y) / (zero - one);
        }
      }
      values.push_back(v);
    }
    return values;
  };
  const std::vector<double> roll = ends("roll");
  const std::vector<double> pitch = ends("pitch");
  const std::vector<double> yaw = ends("yaw");
  const double expected[3][3] = {{0.0, 0.2 / 0.7, 1.0}, {0.5, 1.0, 1.0}, {0.25, 0.5, 1.0}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(roll[k], expected[0][k], 0.01) << k;
    EXPECT_NEAR(pitch[k], expected[1][k], 0.01) << k;
    EXPECT_NEAR(yaw[k], expected[2][k], 0.01) << k;
  }
  EXPECT_EQ(Groups(svg, "input", "input").size(), 1U);
}

// profile install checks the file and copies it into the lasting folder under the program's
// name; list and show find it there, also after the temporary folder is emptied.
TEST_F(KelmactlTest, ProfileInstallPutsAProgramsProfileWhereOpenFindsIt) {
  const std::filesystem::path lasting = File("config") / "kelma" / "profiles";
  const std::string good = File("good.json").string();
  WriteAll(good, "{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": 0.5}}}");
  const Ran installed = Ctl({"profile", "install", good, "--program", "Game.EXE"});
  ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
  EXPECT_EQ(ReadAll((lasting / "Game.json").string()), ReadAll(good));
  EXPECT_EQ(std::filesystem::status(lasting).permissions(), std::filesystem::perms::owner_all);
  // Once there, another install of the name needs --force.
  EXPECT_EQ(Ctl({"profile", "install", good, "--program", "Game"}).code, 1);
  EXPECT_EQ(Ctl({"profile", "install", good, "--program", "Game", "--force"}).code, 0);
  std::filesystem::remove_all(File("Travenor"));
  for (const char* program : {"Game.exe", "Game"}) {
    const Ran shown = Ctl({"profile", "show", "--program", program});
    EXPECT_NE(shown.out.find("The profile " + (lasting / "Game.json").string() + " is active."),
              std::string::npos)
        << shown.out;
  }
  const Ran listed = Ctl({"profile", "list"});
  EXPECT_EQ(listed.code, 0);
  EXPECT_NE(
      listed.out.find("profiles folder: " + lasting.string() + "\n  Game.json  the program Game\n"),
      std::string::npos)
      << listed.out;

  // Refused: an invalid file (with its line and key, nothing copied), and names that are no
  // program's file name.
  const std::string bad = File("bad.json").string();
  WriteAll(bad, "{\"version\": 1,\n \"inputs\": {\"roll\": {\"gain\": 500}}}");
  const Ran refused = Ctl({"profile", "install", bad, "--program", "other"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("is refused: line 2, key inputs.roll.gain:"), std::string::npos)
      << refused.out;
  EXPECT_FALSE(std::filesystem::exists(lasting / "other.json"));
  for (const char* name :
       {"../other", "sub/other", "C:\\games\\other.exe", "a:b", "x?", "..", "name.", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Ctl({"profile", "install", good, "--program", name}).code, 2);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lasting),
                          std::filesystem::directory_iterator()),
            1);
  // A folder that cannot be made: a clear message, nothing written.
  const Ran blocked = Ctl({"profile", "install", good}, {"XDG_CONFIG_HOME=" + good});
  EXPECT_EQ(blocked.code, 1);
  EXPECT_NE(blocked.err.find("cannot be created"), std::string::npos) << blocked.err;
}

// kelmactl cueing: the parameters it prints, the changes it takes or refuses, its picture.
#include <gtest/gtest.h>

#include <string>

#include "kelmactl_test_support.h"
#include "plot_reading.h"
#include "recording/recording_format.h"

namespace {

using namespace kelmactl_test;
namespace recording = KELMASDK::recording;

// Twenty records, the middle ten of them cueing cycles with telemetry and a cueing pose.
std::string CueingRecording() {
  std::string bytes = recording::EncodeHeader();
  for (uint32_t i = 0; i < 20; ++i) {
    recording::Record r;
    r.sequence = i;
    r.timeNs = 1'000'000'000 + int64_t{i} * 10'000'000;
    r.flags = recording::kFlagAxisProcessing;
    r.packet.speedAxis123 = 1.0F;
    if (i >= 5 && i < 15) {
      r.flags |= recording::kFlagCueing;
      r.telemetry[0] = 2.0F;
      r.telemetry[5] = 0.25F;
      r.cueingPose[3] = 0.001F * static_cast<float>(i);
      r.packet.surge = r.cueingPose[3] / 0.1F;
    }
    recording::EncodeRecord(r, bytes);
  }
  return bytes;
}

TEST_F(KelmactlTest, PlotCueingDrawsTheTelemetryTheCueingPoseAndThePoseSent) {
  WriteAll(File("cued.krec"), CueingRecording());
  const Ran ran =
      Ctl({"plot", File("cued.krec").string(), "--cueing", "-o", File("cued.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string svg = ReadAll(File("cued.svg"));
  EXPECT_EQ(Count(svg, "class=\"panel\""), 5U);
  for (const char* panel : {"panel-telemetry-accel", "panel-telemetry-rates", "panel-cueing-angles",
                            "panel-cueing-moves", "panel-pose-sent"}) {
    EXPECT_EQ(Count(svg, std::string("id=\"") + panel + "\""), 1U) << panel;
  }
  EXPECT_EQ(Count(svg, "<polyline"), 4U * 3U + 6U);
}

// The plain plot of a cueing recording adds the telemetry panel; its lines cover the cueing
// cycles only (one stretch each), on a range that holds the largest value.
TEST_F(KelmactlTest, ThePlotOfACueingRecordingAddsTheTelemetryPanel) {
  WriteAll(File("cued.krec"), CueingRecording());
  const Ran ran = Ctl({"plot", File("cued.krec").string(), "-o", File("plain.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string svg = ReadAll(File("plain.svg"));
  EXPECT_EQ(Count(svg, "class=\"panel\""), 4U);
  const std::vector<std::string> panel = Groups(svg, "panel", "panel-telemetry");
  ASSERT_EQ(panel.size(), 1U);
  EXPECT_NE(panel[0].find(">Telemetry (m/s^2, rad/s; cueing cycles)</text>"), std::string::npos);
  EXPECT_NE(panel[0].find(">2.0</text>"), std::string::npos) << "the range holds accelX = 2";
  // Six series plus their legend marks, each series one line over the ten cueing records.
  EXPECT_EQ(Count(panel[0], "<polyline"), 6U * 2U);
  EXPECT_NE(svg.find(">Pose inputs (as the host wrote them, cueing added)</text>"),
            std::string::npos);
}

TEST_F(KelmactlTest, ExportAddsTheCueingColumnsToACueingRecording) {
  WriteAll(File("cued.krec"), CueingRecording());
  const Ran ran = Ctl({"export", File("cued.krec").string(), "--csv"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const auto lines = Lines(ran.out);
  ASSERT_EQ(lines.size(), 21U);
  EXPECT_NE(lines[0].find(",commands,cueing,accelX,"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 11), "cueingHeave");
  // A cueing record ends with its flag, the eight telemetry values and the six pose values.
  EXPECT_NE(lines[6].find(",\"\",1,2,0,0,0,0,0.25,0,0,0,0,0,0.00500000035,0,0"), std::string::npos)
      << lines[6];
  EXPECT_NE(lines[1].find(",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), std::string::npos) << lines[1];
}

TEST_F(KelmactlTest, CueingPrintsTheParametersWithTheChangesAndDrawsThreePanels) {
  const Ran ran = Ctl({"cueing", "--set", "tiltRateLimit=0.04", "--set", "translationWn[1]=4", "-o",
                       File("steps.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.out.find("translationWn = 2.5 4 2.5\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("tiltRateLimit = 0.04\n"), std::string::npos);
  EXPECT_NE(ran.out.find("mode = classical\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("workspace = 0.261799 0.261799 0.261799 0.1 0.1 0.1\n"),
            std::string::npos);
  const std::string svg = ReadAll(File("steps.svg"));
  EXPECT_EQ(Count(svg, "class=\"panel\""), 3U);
  // Three translation axes, two tilts, three rotations.
  EXPECT_EQ(Count(svg, "<polyline"), 8U);
}

TEST_F(KelmactlTest, CueingRefusesUnknownAndOutOfRangeParameters) {
  const struct {
    const char* change;
    const char* says;
  } cases[] = {
      {"tiltWn=-1", "cueing parameter tiltWn is out of range"},
      {"speed=1", "no cueing parameter \"speed\""},
      {"rotationWr[3]=1", "rotationWr has 3 elements"},
      {"tiltGain=fast", "\"fast\" is not a number"},
      {"tiltGain", "--set takes NAME=VALUE"},
      {"mode=optimal", "mode is classical or perceived, not \"optimal\""},
      {"perceivedHorizon=20", "cueing parameter perceivedHorizon is out of range"},
  };
  for (const auto& c : cases) {
    const Ran ran = Ctl({"cueing", "--set", c.change});
    EXPECT_EQ(ran.code, 2) << c.change;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.change << ": " << ran.err;
  }
}

}  // namespace

namespace {

// The command line of kelmactl cueing score: a row per manoeuvre and the mean; a wrong option
// or a refused profile refused with its exit code, as the other commands do.
TEST_F(KelmactlTest, CueingScorePrintsARowPerManoeuvreAndRefusesBadInput) {
  const Ran ran = Ctl({"cueing", "score"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  for (const char* row : {"| launch |", "| braking |", "| corner |", "| lane change |", "| bumps |",
                          "| lap |", "| mean |"}) {
    EXPECT_EQ(Count(ran.out, row), 1U) << row << "\n" << ran.out;
  }
  EXPECT_EQ(Ctl({"cueing", "score", "--fast"}).code, 2);
  EXPECT_EQ(Ctl({"cueing", "score", "--mode", "optimal"}).code, 2);
  EXPECT_EQ(Ctl({"cueing", "score", "--rate", "0"}).code, 2);
  EXPECT_EQ(Ctl({"cueing", "score", "--rate", "60Hz"}).code, 2);
  // Both modes: a table each, a line each and their ratio.
  const Ran both = Ctl({"cueing", "score", "--mode", "both", "--rate", "60"});
  ASSERT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(Count(both.out, "| mean |"), 2U) << both.out;
  EXPECT_EQ(Count(both.out, "mode: classical\n"), 1U) << both.out;
  EXPECT_EQ(Count(both.out, "mode: perceived\n"), 1U) << both.out;
  EXPECT_EQ(Count(both.out, "host rate: 60 Hz\n"), 1U) << both.out;
  EXPECT_EQ(Count(both.out, "perceived / classical: force error "), 1U) << both.out;
  // The mode of a profile's cueing section is the one scored.
  WriteAll(File("perceived.json"), R"({"version": 1, "cueing": {"mode": "perceived"}})");
  const Ran fromProfile = Ctl({"cueing", "score", "--profile", File("perceived.json").string()});
  ASSERT_EQ(fromProfile.code, 0) << fromProfile.err;
  EXPECT_NE(fromProfile.out.find("| launch | 14.0 | 0.727 |"), std::string::npos)
      << fromProfile.out;
  WriteAll(File("bad.json"), R"({"version": 1, "cueing": {"tiltWn": 0}})");
  const Ran refused = Ctl({"cueing", "score", "--profile", File("bad.json").string()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("tiltWn"), std::string::npos) << refused.err;
}

}  // namespace

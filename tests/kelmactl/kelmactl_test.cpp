// kelmactl end to end: the program in a process of its own, controller simulators on
// pseudo-terminals, and a private temporary folder (TMPDIR) for the remembered port, so that
// the user's own file is never touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/client_operations.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "kelma.h"
#include "kelmactl_test_support.h"
#include "plot_reading.h"

namespace {

using namespace std::chrono_literals;
using namespace kelmactl_test;
using KELMASDK::sim::ControllerOptions;
using KELMASDK::sim::ControllerSim;
namespace recording = KELMASDK::recording;

TEST_F(KelmactlTest, UsageErrorsExitTwoWithAOneLineMessage) {
  WriteAll(File("known.krec"), KnownRecording());
  const std::string known = File("known.krec").string();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {.args = {}, .says = "usage: kelmactl COMMAND"},
      {.args = {"fly"}, .says = "unknown command \"fly\""},
      {.args = {"ports", "extra"}, .says = "unexpected argument \"extra\""},
      {.args = {"ports", "--fast"}, .says = "unknown option --fast"},
      {.args = {"status", "--port"}, .says = "--port needs a value"},
      {.args = {"status", "--port", "tty\x01"}, .says = "control character 0x01"},
      {.args = {"send"}, .says = "no command to send"},
      {.args = {"send", "v;\x1b"}, .says = "control character 0x1B at position 3; refused"},
      {.args = {"send", "v;", "p\n;"}, .says = "control character 0x0A"},
      {.args = {"send", std::string(256, 'v')}, .says = "256 bytes long"},
      {.args = {"remember"}, .says = "the port NAME is missing"},
      {.args = {"remember", "a", "b"}, .says = "unexpected argument \"b\""},
      {.args = {"remember", "/dev/pts/5"}, .says = "is a path: give the port's name, pts/5"},
      {.args = {"remember", "../../etc/passwd"}, .says = "is not a port name"},
      {.args = {"remember", "/etc/passwd"}, .says = "is not a port name"},
      {.args = {"remember", "pts/../../x"}, .says = "is not a port name"},
      {.args = {"remember", "tty USB0"}, .says = "a port name is like ttyUSB0"},
      {.args = {"--version", "now"}, .says = "--version takes no arguments"},
      {.args = {"simulate", "--model", "five"}, .says = "--model is four, six or ha"},
      {.args = {"simulate", "--model", "ha", "--lan"}, .says = "the HA model has no LAN unit"},
      {.args = {"simulate", "--seat"}, .says = "unknown option --seat"},
      {.args = {"forget", "now"}, .says = "unexpected argument"},
      {.args = {"park", "--port"}, .says = "--port needs a value"},
      {.args = {"status", "--seat", std::string(64, 'S')}, .says = "1 to 63 bytes"},
      {.args = {"park", "--seat", "KELMA\tSN"}, .says = "control character"},
      {.args = {"status", "--seat", "S", "--port", "pts/0"}, .says = "exclude each other"},
      {.args = {"replay", known, "--seat", "S", "--simulate"}, .says = "--seat excludes"},
      {.args = {"replay"}, .says = "the recording FILE is missing"},
      {.args = {"replay", known, "--speed", "0"}, .says = "--speed needs a number above 0"},
      {.args = {"replay", known, "--speed", "-2"}, .says = "not \"-2\""},
      {.args = {"replay", known, "--speed", "fast"}, .says = "--speed needs a number above 0"},
      {.args = {"replay", known, "--speed", "nan"}, .says = "--speed needs a number above 0"},
      {.args = {"replay", known, "--port", "pts/0", "--simulate"}, .says = "exclude each other"},
      {.args = {"plot", known}, .says = "-o OUT.svg or -o OUT.png is missing"},
      {.args = {"plot", known, "-o", "out.pdf"}, .says = "must end in .svg or .png"},
      {.args = {"export", known}, .says = "--csv"},
      {.args = {"export", known, "--json"}, .says = "unknown option --json"},
  };
  for (const Case& c : cases) {
    const Ran ran = Ctl(c.args);
    std::string shown;
    for (const std::string& a : c.args) {
      shown += a.substr(0, 20) + " ";
    }
    EXPECT_EQ(ran.code, 2) << shown;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << shown << ": " << ran.err;
    if (!c.args.empty()) {
      EXPECT_EQ(Lines(ran.err).size(), 1U) << shown << ": " << ran.err;
    }
  }
}

TEST_F(KelmactlTest, EveryCommandHasItsHelp) {
  const Ran top = Ctl({"--help"});
  EXPECT_EQ(top.code, 0);
  for (const char* name : {"ports", "status", "send", "park", "remember", "forget", "replay",
                           "plot", "export", "simulate", "profile"}) {
    EXPECT_NE(top.out.find(std::string("  ") + name + " "), std::string::npos) << name;
    const Ran ran = Ctl({name, "--help"});
    EXPECT_EQ(ran.code, 0) << name;
    EXPECT_EQ(ran.out.rfind(std::string("usage: kelmactl ") + name, 0), 0U) << ran.out;
  }
}

TEST_F(KelmactlTest, VersionIsTheLibrarys) {
  const Ran ran = Ctl({"--version"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(ran.out, std::string("kelmactl ") + KELMA_VERSION_STRING + "\n");
}

// The names the system gives its ports are taken as they are (the refused ones are among the
// usage errors).
TEST_F(KelmactlTest, RememberTakesThePortNamesOfTheSystem) {
  for (const char* name : {"ttyUSB0", "ttyACM1", "pts/5", "serial/by-id/usb-FTDI_FT232R-if00-port0",
                           "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"}) {
    const Ran ran = Ctl({"remember", name});
    EXPECT_EQ(ran.code, 0) << name << ": " << ran.err;
    EXPECT_EQ(ReadAll(File("Travenor/kelma_default_comport.txt")), name);
  }
}

TEST_F(KelmactlTest, BadRecordingsAreOneClearErrorEach) {
  std::string otherVersion = recording::EncodeHeader();
  otherVersion[8] = 7;
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {.name = "empty", .bytes = "", .says = "the file is empty"},
      {.name = "garbage", .bytes = std::string(500, '\x7f'), .says = "not a kelma recording"},
      {.name = "version", .bytes = otherVersion, .says = "version 7 is not known"},
      {.name = "header only", .bytes = recording::EncodeHeader(), .says = "holds no record"},
      {.name = "first record cut",
       .bytes = KnownRecording().substr(0, recording::kHeaderSize + 40),
       .says = "holds no record"},
  };
  for (const Case& c : cases) {
    WriteAll(File(c.name), c.bytes);
    const std::string path = File(c.name).string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", path, "--csv"},
          std::vector<std::string>{"plot", path, "-o", File("x.svg").string()},
          std::vector<std::string>{"replay", path, "--simulate"}}) {
      const Ran ran = Ctl(args);
      EXPECT_EQ(ran.code, 1) << c.name << " " << args[0];
      EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.name << ": " << ran.err;
      EXPECT_EQ(Lines(ran.err).size(), 1U) << c.name << ": " << ran.err;
    }
  }
  const Ran missing = Ctl({"export", File("none.krec").string(), "--csv"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

TEST_F(KelmactlTest, ExportWritesAHeaderAndOneLinePerRecord) {
  WriteAll(File("known.krec"), KnownRecording());
  const Ran ran = Ctl({"export", File("known.krec").string(), "--csv"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_EQ(lines.size(), 401U);
  EXPECT_EQ(
      lines[0].rfind(
          "time_s,sequence,origin_mode,axis_processing,lan_mode,parked,gentle_resume,axis1,", 0),
      0U);
  EXPECT_EQ(lines[1].rfind("0,0,0,1,0,0,0,", 0), 0U) << lines[1];
  EXPECT_EQ(lines[151].rfind("1.5,150,1,1,0,0,0,", 0), 0U) << lines[151];
  EXPECT_EQ(lines[251].rfind("2.5,250,0,1,0,1,0,", 0), 0U) << lines[251];
}

// The clock may hold any value: two records as far apart as a file allows (2^64 - 1 ns) give
// their true distance, in the table and in the plot's length.
TEST_F(KelmactlTest, RecordsAtTheClocksEndsAreTheirTrueDistanceApart) {
  std::string bytes = recording::EncodeHeader();
  recording::Record r;
  for (const int64_t time :
       {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    r.timeNs = time;
    recording::EncodeRecord(r, bytes);
    ++r.sequence;
  }
  WriteAll(File("far.krec"), bytes);
  const Ran ran = Ctl({"export", File("far.krec").string(), "--csv"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[1].rfind("0,0,", 0), 0U) << lines[1];
  EXPECT_EQ(lines[2].rfind("1.84467441e+10,1,", 0), 0U) << lines[2];
  const Ran plot = Ctl({"plot", File("far.krec").string(), "-o", File("far.svg").string()});
  ASSERT_EQ(plot.code, 0) << plot.err;
}

// A file cut inside its last record: the whole records before it, and a warning.
TEST_F(KelmactlTest, ACutFileGivesItsWholeRecords) {
  const std::string whole = KnownRecording();
  WriteAll(File("cut.krec"), whole.substr(0, whole.size() - 30));
  const Ran ran = Ctl({"export", File("cut.krec").string(), "--csv"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(Lines(ran.out).size(), 400U);
  EXPECT_NE(ran.err.find("warning"), std::string::npos);
  EXPECT_NE(ran.err.find("the 399 records before it are whole"), std::string::npos) << ran.err;
}

TEST_F(KelmactlTest, ThePlotHasOnePanelPerGroupAndMarksTheParkAndTheModeChanges) {
  WriteAll(File("known.krec"), KnownRecording());
  const Ran svg = Ctl({"plot", File("known.krec").string(), "-o", File("known.svg").string()});
  ASSERT_EQ(svg.code, 0) << svg.err;
  const std::string text = ReadAll(File("known.svg"));
  EXPECT_EQ(text.rfind("<?xml", 0), 0U);
  EXPECT_EQ(Count(text, "class=\"panel\""), 3U);
  for (const char* panel : {"id=\"panel-targets\"", "id=\"panel-pose\"", "id=\"panel-speed\""}) {
    EXPECT_EQ(Count(text, panel), 1U) << panel;
  }
  // Four actuators: the fifth and sixth targets sit at their limit and get no line.
  EXPECT_EQ(Count(text, ">actuator "), 4U);
  EXPECT_EQ(Count(text, "class=\"series\""), 4U + 6U + 4U);
  EXPECT_EQ(Count(text, "class=\"park\""), 1U);
  EXPECT_EQ(Count(text, ">park</text>"), 1U);
  EXPECT_EQ(Count(text, "class=\"mode-change\""), 2U);
  EXPECT_EQ(Count(text, ">origin on</text>"), 1U);
  EXPECT_EQ(Count(text, ">origin off</text>"), 1U);
  EXPECT_EQ(Count(text, "<g"), Count(text, "</g>"));
  EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");

  const Ran png = Ctl({"plot", File("known.krec").string(), "-o", File("known.png").string()});
  ASSERT_EQ(png.code, 0) << png.err;
  const std::string picture = ReadAll(File("known.png"));
  ASSERT_GT(picture.size(), 8000U);
  EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  if (const char* keep = std::getenv("KELMACTL_KEEP_PLOT")) {
    WriteAll(keep, picture);
  }
  const Ran unwritable =
      Ctl({"plot", File("known.krec").string(), "-o", File("no/such/folder/x.svg").string()});
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

// 5 s at 100 Hz of a four-axis seat: origin mode from 1 s to 1.5 s, parked from 2 s to 2.5 s,
// the gentle resume to 3.5 s, and no records from 3.8 s to 4.8 s. The host's speed is 0.8 on
// both speed fields, so their lines lie on top of each other.
std::string ParkResumeGapRecording() {
  std::string bytes = recording::EncodeHeader();
  uint32_t sequence = 0;
  for (uint32_t i = 0; i < 500; ++i) {
    if (i >= 380 && i < 480) {
      continue;
    }
    recording::Record r;
    r.sequence = sequence++;
    r.timeNs = 1'000'000'000LL + 10'000'000LL * i;
    r.flags = recording::kFlagAxisProcessing;
    if (i >= 100 && i < 150) {
      r.flags |= recording::kFlagOriginMode;
    }
    if (i >= 200 && i < 250) {
      r.flags |= recording::kFlagParked;
    }
    if (i >= 250 && i < 350) {
      r.flags |= recording::kFlagGentleResume;
    }
    r.packet.roll = static_cast<float>(std::sin(i / 40.0));
    r.packet.speedAxis123 = r.packet.speedAxis4 = 0.8F;
    r.packet.accelAxis123 = r.packet.accelAxis4 = 0.5F;
    for (int a = 0; a < 4; ++a) {
      r.targets[a] = 0.5F + 0.4F * r.packet.roll * (a % 2 == 0 ? 1.0F : -1.0F);
    }
    r.targets[4] = r.targets[5] = 0.01F;
    recording::EncodeRecord(r, bytes);
  }
  return bytes;
}

// The plot shows what the cycles sent: the origin pose and the origin speed during the park,
// the origin speed during the gentle resume; a stretch without records is a gap, not a line;
// lines on top of each other differ in their dashes; no label runs into the legends.
TEST_F(KelmactlTest, ThePlotShowsWhatWasSentAndMarksTheGap) {
  WriteAll(File("drive.krec"), ParkResumeGapRecording());
  const Ran ran = Ctl({"plot", File("drive.krec").string(), "-o", File("drive.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string svg = ReadAll(File("drive.svg"));

  const std::vector<std::string> parks = Groups(svg, "park");
  const std::vector<std::string> resumes = Groups(svg, "gentle-resume");
  const std::vector<std::string> gaps = Groups(svg, "gap");
  ASSERT_EQ(parks.size(), 1U);
  ASSERT_EQ(resumes.size(), 1U);
  ASSERT_EQ(gaps.size(), 1U);
  EXPECT_NE(resumes[0].find(">gentle resume</text>"), std::string::npos);
  EXPECT_NE(gaps[0].find(">gap 1.0 s</text>"), std::string::npos) << gaps[0];
  const Box park = FirstBox(parks[0]);
  const Box resume = FirstBox(resumes[0]);
  const Box gap = FirstBox(gaps[0]);
  const std::string targetPanel = Groups(svg, "panel", "panel-targets").at(0);
  const std::string speedPanel = Groups(svg, "panel", "panel-speed").at(0);
  const Box targets = PanelFrame(targetPanel);
  ASSERT_GT(targets.height, 0);
  // Where a panel's values 0 and 1 lie, from its axis labels; both lie inside its frame, so that
  // a line there is not hidden by it.
  struct Scale {
    double zero;
    double one;
  };
  const Scale targetScale{GridY(targetPanel, "0.00"), GridY(targetPanel, "1.00")};
  const Scale speedScale{GridY(speedPanel, "0.00"), GridY(speedPanel, "1.00")};
  EXPECT_GT(targetScale.one, targets.y + 1);
  EXPECT_LT(targetScale.zero, targets.y + targets.height - 1);
  ASSERT_GT(speedScale.zero, speedScale.one);
  const auto value = [](const Scale& panel, double y) {
    return (panel.zero - y) / (panel.zero - panel.one);
  };

  struct Case {
    const char* series;
    const Scale* panel;
    const Box* span;
    double sent;   // during the span
    double other;  // at 0.5 s, before every mark
  };
  const Case cases[] = {
      // The origin pose of a four-axis seat: actuator 1 at 1.0, actuator 4 at 0.5.
      {"series-targets-actuator-1", &targetScale, &park, 1.0, 0.5 + 0.4 * std::sin(50 / 40.0)},
      {"series-targets-actuator-4", &targetScale, &park, 0.5, 0.5 - 0.4 * std::sin(50 / 40.0)},
      {"series-speed-speed-1-3", &speedScale, &park, 0.4, 0.8},
      {"series-speed-accel-1-3", &speedScale, &park, 0.1, 0.5},
      {"series-speed-speed-1-3", &speedScale, &resume, 0.4, 0.8},
      {"series-speed-accel-4", &speedScale, &resume, 0.1, 0.5},
  };
  const double half = park.x - 3 * park.width;  // 0.5 s: the park spans 0.5 s from 2 s
  for (const Case& c : cases) {
    const std::vector<std::string> groups = Groups(svg, "series", c.series);
    ASSERT_EQ(groups.size(), 1U) << c.series;
    std::size_t inside = 0;
    double atHalf = -1;
    for (const std::vector<XY>& line : Polylines(groups[0])) {
      for (const XY& p : line) {
        if (c.span->Inside(p.x)) {
          ++inside;
          EXPECT_NEAR(value(*c.panel, p.y), c.sent, 0.01) << c.series << " at x " << p.x;
        }
        if (std::abs(p.x - half) < 2) {
          atHalf = value(*c.panel, p.y);
        }
      }
    }
    EXPECT_GE(inside, 20U) << c.series;
    EXPECT_NEAR(atHalf, c.other, 0.03) << c.series;
  }

  // The gap breaks every line, and no line runs through it.
  for (const std::string& series : Groups(svg, "series")) {
    const std::vector<std::vector<XY>> lines = Polylines(series);
    EXPECT_GE(lines.size(), 2U);
    for (const std::vector<XY>& line : lines) {
      for (const XY& p : line) {
        EXPECT_FALSE(gap.Inside(p.x)) << "a line through the gap at x " << p.x;
      }
    }
  }

  // speed 4 equals speed 1-3 throughout: another dash, and the legend says so.
  const std::string speed13 = Groups(svg, "series", "series-speed-speed-1-3").at(0);
  const std::string speed4 = Groups(svg, "series", "series-speed-speed-4").at(0);
  EXPECT_EQ(speed13.find("stroke-dasharray"), std::string::npos);
  EXPECT_NE(speed4.find("stroke-dasharray"), std::string::npos);
  EXPECT_NE(speed4.find(">= speed 1-3</text>"), std::string::npos) << speed4;

  // The marks' labels stay left of the legends (the panels' right edge).
  const double right = targets.x + targets.width;
  for (const char* kind : {"park", "gentle-resume", "gap", "mode-change"}) {
    for (const std::string& group : Groups(svg, kind)) {
      for (const Label& label : Labels(group)) {
        const double end = label.anchor == "end"
                               ? label.x
                               : label.x + 6.4 * static_cast<double>(label.text.size());
        EXPECT_LE(end, right) << kind << " label \"" << label.text << "\"";
      }
    }
  }
  EXPECT_EQ(Groups(svg, "mode-change").size(), 2U);

  const Ran png = Ctl({"plot", File("drive.krec").string(), "-o", File("drive.png").string()});
  ASSERT_EQ(png.code, 0) << png.err;
  if (const char* keep = std::getenv("KELMACTL_KEEP_PLOT")) {
    WriteAll(keep, ReadAll(File("drive.png")));
  }
}

TEST_F(KelmactlTest, SendPrintsTheControllersReplyLines) {
  ControllerOptions options;
  options.rawReplies["x;"] = {"FIRST LINE\r\nSECOND LINE\r\n"};
  ControllerSim controller(options);
  // Not "key;" or "c;": after their answer the link waits its long reply time-out for more.
  const Ran ran = Ctl({"send", "--port", PortOf(controller), "v;", "x;", "nothing;"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(Lines(ran.out),
            (std::vector<std::string>{"> v;", "KELMA-FW-1.4.0", "> x;", "FIRST LINE", "SECOND LINE",
                                      "> nothing;", "(no reply)"}));
  const std::vector<std::string> commands = controller.Commands();
  EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
            (std::vector<std::string>{"v;", "x;", "nothing;"}));
  // The start-up ran first: a controller takes commands only once started.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "c;"), commands.end());
}

TEST_F(KelmactlTest, StatusOnceGivesOneLineOrOneJsonObject) {
  ControllerSim controller;
  const Ran line = Ctl({"status", "--port", PortOf(controller), "--once"});
  ASSERT_EQ(line.code, 0) << line.err;
  ASSERT_EQ(Lines(line.out).size(), 1U) << line.out;
  EXPECT_NE(line.out.find("state 7 (Running)  running yes  EXT4 0  serial KELMA-SN-000001"),
            std::string::npos)
      << line.out;
  EXPECT_NE(line.out.find("  port " + PortOf(controller) + "  "), std::string::npos) << line.out;
  const Ran json = Ctl({"status", "--port", PortOf(controller), "--once", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"state\":7"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"serialNumber\":\"KELMA-SN-000001\""), std::string::npos);
  // JSON writes the port's "/" as "\/".
  const std::string port = std::regex_replace(PortOf(controller), std::regex("/"), "\\/");
  EXPECT_NE(json.out.find("\"port\":\"" + port + "\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"The KELMA is now ready to go.\""), std::string::npos);
}

// --seat takes only the controller with that serial number, found through the port remembered
// under the number; the other controller gets no start command.
TEST_F(KelmactlTest, StatusOfASeatChosenBySerialNumber) {
  REQUIRE_SANDBOX();
  ControllerOptions other;
  other.serialNumber = "KELMA-SN-000002";
  ControllerSim first;
  ControllerSim second(other);
  std::filesystem::create_directory(File("Travenor"));
  std::filesystem::permissions(File("Travenor"), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  WriteAll(File("Travenor/kelma_comport_KELMA-SN-000002.txt"), PortOf(second));
  const Ran ran = Ctl({"status", "--seat", "KELMA-SN-000002", "--once"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.out.find("serial KELMA-SN-000002"), std::string::npos) << ran.out;
  EXPECT_EQ(first.CommandCount(), 0U);
  const Ran missing = Ctl({"status", "--seat", "KELMA-SN-000009", "--once"});
  EXPECT_EQ(missing.code, 1);
  const std::vector<std::string> commands = second.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "c;"), 1);
}

TEST_F(KelmactlTest, StatusOfAPortWithoutControllerFails) {
  ControllerOptions options;
  options.silent = true;
  ControllerSim controller(options);
  const Ran ran = Ctl({"status", "--port", PortOf(controller), "--once"});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("state 1 (Unknown device)"), std::string::npos) << ran.out;
  EXPECT_EQ(Lines(ran.err).size(), 1U);
  EXPECT_NE(ran.err.find("the controller did not start: state 1"), std::string::npos) << ran.err;
  // kelmactl's seats use the serial link only: no LAN discovery ran, and no text says it did.
  const Ran json = Ctl({"status", "--port", PortOf(controller), "--once", "--json"});
  EXPECT_EQ(json.code, 1);
  EXPECT_NE(json.out.find("\"state\":1"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("LAN"), std::string::npos) << json.out;
}

// A port with nothing (or nothing that answers) behind it: kelmactl drives that port or
// nothing, so no LAN mode is started and none is told, and the seat chosen by serial number
// likewise. The backlog ends with the thread's end.
TEST_F(KelmactlTest, StatusOfAChosenSeatThatIsNotThereStartsNoLanMode) {
  ControllerOptions options;
  options.silent = true;
  ControllerSim silent(options);
  const std::vector<std::vector<std::string>> choices = {
      {"status", "--port", PortOf(silent), "--once", "--json"},
      {"status", "--port", "ttyKELMA-NOTHING", "--once", "--json"},
  };
  for (const std::vector<std::string>& args : choices) {
    SCOPED_TRACE(args[2]);
    const Ran ran = Ctl(args);
    EXPECT_EQ(ran.code, 1) << ran.err;
    EXPECT_NE(ran.out.find("\"KELMA thread has ended.\""), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("LAN mode"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.err.find("LAN mode"), std::string::npos) << ran.err;
    EXPECT_NE(ran.out.find("\"state\":1"), std::string::npos) << ran.out;
  }
}

TEST_F(KelmactlTest, RememberForgetAndThePortOrder) {
  REQUIRE_SANDBOX();
  ControllerSim controller;
  const std::string port = PortOf(controller);
  const Ran remember = Ctl({"remember", port});
  ASSERT_EQ(remember.code, 0) << remember.err;
  EXPECT_EQ(ReadAll(File("Travenor/kelma_default_comport.txt")), port);
  const Ran ports = Ctl({"ports"});
  ASSERT_EQ(ports.code, 0) << ports.err;
  EXPECT_EQ(Lines(ports.out).at(0), port + " (remembered)");

  const Ran park = Ctl({"park"});
  ASSERT_EQ(park.code, 0) << park.err;
  EXPECT_TRUE(controller.WaitForCommand("pFF000080;", 1s));
  EXPECT_EQ(MotionOf(controller).commands, (std::vector<std::string>{"a661AFFFF;", "pFF000080;"}));

  EXPECT_EQ(Ctl({"forget"}).out, "forgot the remembered port\n");
  EXPECT_FALSE(std::filesystem::exists(File("Travenor/kelma_default_comport.txt")));
  EXPECT_EQ(Ctl({"forget"}).out, "no port was remembered\n");
}

// The test sandbox holds no serial device of the host: a probe of every port reaches the
// simulator alone.
TEST_F(KelmactlTest, PortsProbeIdentifiesTheController) {
  REQUIRE_SANDBOX();
  ControllerSim controller;
  ASSERT_EQ(Ctl({"remember", PortOf(controller)}).code, 0);
  const Ran ran = Ctl({"ports", "--probe"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(Lines(ran.out).at(0),
            PortOf(controller) +
                " (remembered)  KELMA-DEVICE: four-axis, firmware KELMA-FW-1.4.0, serial number "
                "KELMA-SN-000001");
  for (const std::string& line : Lines(ran.out)) {
    EXPECT_EQ(line.rfind(PortOf(controller), 0), 0U) << "a port beside the simulator: " << line;
  }
  // Questions only: the start command, which moves the seat, never went out.
  EXPECT_EQ(controller.Commands(), (std::vector<std::string>{"d;", "v;", "key;"}));
}

TEST_F(KelmactlTest, ReplaySimulateNeedsNoSeat) {
  WriteAll(File("known.krec"), KnownRecording());
  const Ran ran = Ctl({"replay", File("known.krec").string(), "--simulate", "--speed", "4"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_GE(lines.size(), 2U);
  // Not a terminal: plain progress lines, the last one complete.
  EXPECT_NE(lines[lines.size() - 2].find("] 1.0 s of 1.0 s"), std::string::npos) << ran.out;
  EXPECT_NE(lines[lines.size() - 2].find("record 400 of 400"), std::string::npos) << ran.out;
  EXPECT_EQ(lines.back().rfind("replayed 400 records; the simulated controller got ", 0), 0U);
}

TEST_F(KelmactlTest, CtrlCEndsAReplayWith130AndSaysWhereItStopped) {
  WriteAll(File("known.krec"), KnownRecording());
  Running replay({KELMACTL_PROGRAM, "replay", File("known.krec").string(), "--simulate", "--loop"},
                 {"TMPDIR=" + folder.Path()});
  // The first progress line comes once the start-up is over and the replay runs.
  ASSERT_TRUE(replay.WaitForOutput("] ")) << replay.Out();
  const Ran ran = replay.Interrupt();
  EXPECT_EQ(ran.code, 130) << ran.out << ran.err;
  const std::regex stopped(
      R"(stopped by Ctrl-C before record \d+ of 400, at \d+\.\d s of the recording's 4\.0 s \(pass \d+\)\n$)");
  EXPECT_TRUE(std::regex_search(ran.out, stopped)) << ran.out;
}

// simulate: the remembered port names the simulator while it runs, a kelmactl (as any host)
// then finds the controller there with no --port, and the file is as before afterwards.
TEST_F(KelmactlTest, SimulatePointsTheRememberedPortAtTheSimulatorAndRestoresIt) {
  const std::filesystem::path file = File("Travenor/kelma_default_comport.txt");
  struct Case {
    const char* model;
    const char* device;
    std::optional<std::string> before;
  };
  const Case cases[] = {
      {.model = "four", .device = "KELMA-DEVICE", .before = "ttyS9"},
      {.model = "six", .device = "KELMA6-DEVICE", .before = std::nullopt},
      {.model = "ha", .device = "KELMAHA-DEVICE", .before = std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.before) {
      ASSERT_EQ(Ctl({"remember", *c.before}).code, 0);
    } else {
      std::filesystem::remove(file);
    }
    Running simulator({KELMACTL_PROGRAM, "simulate", "--model", c.model},
                      {"TMPDIR=" + folder.Path()});
    ASSERT_TRUE(simulator.WaitForOutput("Ctrl-C ends.")) << simulator.Out();
    const std::string port = ReadAll(file);
    EXPECT_EQ(port.rfind("pts/", 0), 0U) << port;
    EXPECT_NE(simulator.Out().find(std::string("controller (") + c.device + ") on /dev/" + port),
              std::string::npos)
        << simulator.Out();
    const Ran status = Ctl({"status", "--once"});
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_NE(status.out.find(std::string("state 7 (Running)")), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(std::string("device ") + c.device + "  port " + port),
              std::string::npos)
        << status.out;
    if (c.before) {
      // A game, unchanged: the C example opens kelma with no port named and drives the seat.
      const Ran game = RunProgram({KELMA_EXAMPLE_C_PROGRAM}, {"TMPDIR=" + folder.Path()});
      EXPECT_EQ(game.code, 0) << game.out;
      EXPECT_NE(game.out.find("state 7, running 1"), std::string::npos) << game.out;
    }
    const Ran ended = simulator.Interrupt();
    EXPECT_EQ(ended.code, 0) << ended.err;
    if (c.before) {
      // Its 300 packets arrived as position commands, at least (the count line comes once
      // more as the simulator ends).
      std::size_t received = 0;
      const std::regex count("received (\\d+) commands");
      for (auto it = std::sregex_iterator(ended.out.begin(), ended.out.end(), count);
           it != std::sregex_iterator(); ++it) {
        received = std::stoul((*it)[1]);
      }
      EXPECT_GE(received, 300U) << ended.out;
    }
    if (c.before) {
      EXPECT_EQ(ReadAll(file), *c.before);
      EXPECT_NE(ended.out.find("restored"), std::string::npos) << ended.out;
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

TEST_F(KelmactlTest, ACutRecordingReplaysUpToItsLastWholeRecord) {
  std::string bytes = recording::EncodeHeader();
  for (uint32_t i = 0; i < 6; ++i) {
    recording::Record r;
    r.sequence = i;
    r.timeNs = 20'000'000LL * i;
    r.packet.axis1 = 0.1F * static_cast<float>(i + 1);
    r.packet.axis2 = r.packet.axis3 = r.packet.axis4 = 0.5F;
    r.packet.speedAxis123 = 0.8F;
    r.packet.accelAxis123 = 0.5F;
    recording::EncodeRecord(r, bytes);
  }
  // Cut in the middle of the sixth record.
  WriteAll(File("cut.krec"), bytes.substr(0, bytes.size() - 60));
  ControllerSim controller;
  const Ran ran = Ctl({"replay", File("cut.krec").string(), "--port", PortOf(controller)});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.err.find("the 5 records before it are whole"), std::string::npos) << ran.err;
  EXPECT_EQ(MotionOf(controller).commands,
            (std::vector<std::string>{"aCC80FFFF;", "p1A808080;", "p33808080;", "p4D808080;",
                                      "p66808080;", "p80808080;"}));
}

// A drive with a park of the host watchdog and the gentle resume after it, recorded by the
// library itself, replays with the same commands: kelmactl has no watchdog of its own, the
// record's flags say what the cycle sent.
TEST_F(KelmactlTest, ARecordedParkReplaysWithTheSameCommands) {
  using namespace KELMASDK;
  const std::filesystem::path file = File("park.krec");
  ControllerSim original;
  {
    Environment env;
    const std::string port = original.PortName();
    env.listSerialPorts = [port] { return std::vector<std::string>{port}; };
    env.portFileFolder = [this] { return std::filesystem::path(folder.Path()).string(); };
    env.listInterfaces = [] { return std::vector<platform::Ipv4Interface>{}; };
    env.recordingPath = [file] { return file.string(); };
    ClientContext context(std::move(env));
    ASSERT_EQ(Open(context), 0);
    ASSERT_TRUE(original.WaitForCommand("p80808080;"));
    SetAxisProcessingMode(context, false);
    const auto drive = [&](float axis1, const char* command) {
      _kelma_data_packet packet = InitialPacket();
      packet.axis1 = axis1;
      Write(context, &packet);
      ASSERT_TRUE(original.WaitForCommand(command)) << command;
    };
    drive(0.2F, "p33808080;");
    ASSERT_EQ(SetHostTimeout(context, 100), 0);
    ASSERT_TRUE(original.WaitForCommand("pFF000080;"));
    drive(0.3F, "p4D808080;");
    drive(0.4F, "p66808080;");
    SetHostTimeout(context, 0);
    ASSERT_TRUE(original.WaitForCommand("aFC80FFFF;"));  // the gentle resume has ended
    drive(0.6F, "p99808080;");
    // The last cycle's record is written after its command: wait for it, then stop.
    const std::vector<std::string> sent = original.Commands();
    const auto cycles = static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c[0] == 'p'; }));
    ASSERT_TRUE(KELMASDK::test_support::WaitFor(
        [&] { return recording::ReadRecording(ReadAll(file)).records.size() >= cycles; }));
    Close(context);
  }
  ControllerSim replayed;
  const Ran ran = Ctl({"replay", file.string(), "--port", PortOf(replayed)});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const Motion recorded = MotionOf(original);
  EXPECT_EQ(MotionOf(replayed).commands, recorded.commands);
  EXPECT_NE(std::find(recorded.commands.begin(), recorded.commands.end(), "a661AFFFF;"),
            recorded.commands.end());
}

}  // namespace

namespace {

// 3 s at 100 Hz: the host's roll beyond 1 from 0.5 s to 1 s (the cycle clamps it), actuator 1
// at its upper end from 1.5 s to 2 s, profile A from 1 s and profile B from 2 s to 2.5 s, none
// after; a park right before a gap at the end, so that their labels meet.
std::string MarkedRecording() {
  std::string bytes = recording::EncodeHeader();
  uint32_t sequence = 0;
  for (uint32_t i = 0; i < 300; ++i) {
    if (i >= 260 && i < 290) {
      continue;  // the gap
    }
    recording::Record r;
    r.sequence = sequence++;
    r.timeNs = 1'000'000'000LL + 10'000'000LL * i;
    r.flags = recording::kFlagAxisProcessing;
    r.packet.roll = i >= 50 && i < 100 ? 1.5F : 0.3F;
    r.packet.speedAxis123 = r.packet.speedAxis4 = 0.8F;
    r.packet.accelAxis123 = r.packet.accelAxis4 = 0.5F;
    for (int a = 0; a < 4; ++a) {
      r.targets[a] = 0.5F;
    }
    if (i >= 150 && i < 200) {
      r.targets[0] = 0.99F;
    }
    if (i >= 100 && i < 250) {
      r.flags |= recording::kFlagProfile;
      r.profile = i < 200 ? 0x1A2B3C4DU : 0x00C0FFEEU;
    }
    if (i >= 252 && i < 258) {
      r.flags |= recording::kFlagParked;
    }
    r.targets[4] = r.targets[5] = 0.01F;
    recording::EncodeRecord(r, bytes);
  }
  return bytes;
}

}  // namespace

// The plot says what happened: a clamp and an end stop shaded where they were, the pose panel
// named for the values after the profile, each profile change marked with the identity it
// changed to, and no label of the marks over another.
TEST_F(KelmactlTest, ThePlotMarksClampsEndStopsAndProfileChanges) {
  WriteAll(File("marked.krec"), MarkedRecording());
  const Ran ran = Ctl({"plot", File("marked.krec").string(), "-o", File("marked.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const std::string svg = ReadAll(File("marked.svg"));
  const Box frame = PanelFrame(Groups(svg, "panel", "panel-targets").at(0));
  // x of a time: the frame spans the recording's 3 s.
  const auto x = [&](double t) { return frame.x + frame.width * t / 2.99; };

  struct Shaded {
    const char* kind;
    const char* label;
    double from;
    double to;
  };
  for (const Shaded& c :
       {Shaded{"clamp", "clamp", 0.5, 1.0}, Shaded{"end-stop", "end stop", 1.5, 2.0}}) {
    const std::vector<std::string> groups = Groups(svg, c.kind);
    ASSERT_EQ(groups.size(), 1U) << c.kind;
    const Box box = FirstBox(groups[0]);
    EXPECT_NEAR(box.x, x(c.from), 1.0) << c.kind;
    EXPECT_NEAR(box.x + box.width, x(c.to), 1.0) << c.kind;
    EXPECT_NE(groups[0].find(std::string(">") + c.label + "</text>"), std::string::npos) << c.kind;
  }

  EXPECT_NE(svg.find(">Pose inputs (after the profile)</text>"), std::string::npos);
  const std::vector<std::string> changes = Groups(svg, "profile-change");
  ASSERT_EQ(changes.size(), 3U);
  const char* names[] = {"profile 1A2B3C4D", "profile 00C0FFEE", "no profile"};
  const double at[] = {1.0, 2.0, 2.5};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_NE(changes[i].find(std::string(">") + names[i] + "</text>"), std::string::npos)
        << changes[i];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(changes[i], m, std::regex("<line x1=\"([-0-9.]+)\"")));
    EXPECT_NEAR(std::stod(m[1]), x(at[i]), 1.0) << names[i];
  }
  EXPECT_TRUE(Groups(svg, "mode-change").empty());

  // The labels of the marks: in each row (the same baseline), no two cover each other.
  struct Extent {
    double from, to, y;
    std::string text;
  };
  std::vector<Extent> extents;
  for (const char* kind : {"park", "gap", "clamp", "end-stop", "profile-change"}) {
    const bool bold = std::string(kind) != "profile-change";
    for (const std::string& group : Groups(svg, kind)) {
      for (const Label& label : Labels(group)) {
        const double width = (bold ? 1.1 : 1.0) * 6.4 * static_cast<double>(label.text.size());
        const double from = label.anchor == "end" ? label.x - width : label.x;
        extents.push_back({from, from + width, label.y, label.text});
      }
    }
  }
  std::string all;
  for (const Extent& e : extents) {
    all += "\"" + e.text + "\" ";
  }
  EXPECT_EQ(extents.size(), 7U) << all;
  for (std::size_t i = 0; i < extents.size(); ++i) {
    for (std::size_t j = i + 1; j < extents.size(); ++j) {
      if (extents[i].y == extents[j].y) {
        EXPECT_TRUE(extents[i].to <= extents[j].from || extents[j].to <= extents[i].from)
            << "\"" << extents[i].text << "\" and \"" << extents[j].text << "\" overlap";
      }
    }
  }
}

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "profile/profile_file_format.h"

namespace KELMASDK::profile {
namespace {

struct RefusedCase {
  const char* what;
  std::string text;
  // A part of the message: the line and the key where there is one.
  std::string says;
};

std::string Nested(int depth) {
  std::string text = "{\"version\": 1, \"cueing\": ";
  for (int i = 0; i < depth; ++i) {
    text += "{\"a\": ";
  }
  text += "1";
  for (int i = 0; i < depth; ++i) {
    text += "}";
  }
  return text + "}";
}

TEST(ProfileFileFormat, RefusesBadTextNamingLineAndKey) {
  const std::vector<RefusedCase> cases = {
      {"empty", "", "line 1"},
      {"not JSON", "gain = 2\n", "line 1"},
      {"cut short", "{\"version\": 1,\n \"inputs\": {\"roll\": {\"gain\": 2",
       "line 2, key inputs.roll: the text ends there (not JSON, or cut short)"},
      {"cut short in a key's value", "{\"version\": 1,\n \"inputs\": {\"roll\": {\"gain\": tr",
       "line 2, key inputs.roll.gain: the text ends there (not JSON"},
      {"a bad value in a section", "{\"version\": 1,\n\"outputs\": {\"axis1\": @}}",
       "line 2, key outputs.axis1 near: @}} (not JSON"},
      {"text after the object", "{\"version\": 1}\n{}", "line 2: more text follows"},
      {"an array", "[1, 2]", "not a JSON object"},
      {"no version", "{\"inputs\": {}}", "key version: the key is missing"},
      {"a later version", "{\"version\": 2}", "key version: this library reads version 1"},
      {"version as text", "{\"version\": \"1\"}", "key version"},
      {"gain out of range", "{\"version\": 1,\n\"inputs\": {\n\"roll\": {\"gain\": 5}}}",
       "line 3, key inputs.roll.gain: 5 is outside 0 to 4"},
      {"negative gain", "{\"version\": 1, \"inputs\": {\"yaw\": {\"gain\": -0.5}}}",
       "key inputs.yaw.gain: -0.5 is outside 0 to 4"},
      {"input limit 0", "{\"version\": 1, \"inputs\": {\"heave\": {\"inputLimit\": 0}}}",
       "key inputs.heave.inputLimit: 0 is outside 0.05 to 1"},
      {"deadband too wide", "{\"version\": 1, \"inputs\": {\"sway\": {\"deadband\": 0.6}}}",
       "key inputs.sway.deadband"},
      {"tau too long", "{\"version\": 1, \"inputs\": {\"surge\": {\"smoothingTau\": 6}}}",
       "key inputs.surge.smoothingTau"},
      {"rate limit too high", "{\"version\": 1, \"inputs\": {\"pitch\": {\"rateLimit\": 101}}}",
       "key inputs.pitch.rateLimit"},
      {"gain as text", "{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": \"2\"}}}",
       "key inputs.roll.gain: a number is expected"},
      {"invert as number", "{\"version\": 1, \"inputs\": {\"roll\": {\"invert\": 1}}}",
       "key inputs.roll.invert: true or false is expected"},
      {"null gain", "{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": null}}}",
       "key inputs.roll.gain"},
      {"inputs as array", "{\"version\": 1, \"inputs\": []}", "key inputs: an object is expected"},
      {"roll as number", "{\"version\": 1, \"inputs\": {\"roll\": 1}}",
       "key inputs.roll: an object is expected"},
      {"output range reversed",
       "{\"version\": 1, \"outputs\": {\"axis3\": {\"min\": 0.6, \"max\": 0.4}}}",
       "key outputs.axis3.max: max 0.4 is not above min 0.6"},
      {"output above 1", "{\"version\": 1, \"outputs\": {\"axis1\": {\"max\": 1.5}}}",
       "key outputs.axis1.max"},
      {"1e309", "{\"version\": 1,\n\"inputs\": {\"roll\": {\"gain\": 1e309}}}",
       "line 2, key inputs.roll.gain: the number is too large"},
      {"-1e309", "{\"version\": 1, \"inputs\": {\"yaw\": {\"gain\": -1e309}}}",
       "line 1, key inputs.yaw.gain: the number is too large"},
      {"1e309 in an array", "{\"version\": 1,\n\"cueing\": {\"translationGain\": [1, 1e999]}}",
       "line 2, key cueing.translationGain[1]: the number is too large"},
      {"NaN", "{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": NaN}}}", "line 1"},
      {"Infinity", "{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": Infinity}}}", "line 1"},
      {"duplicated key", "{\"version\": 1,\n\"inputs\": {\"roll\": {\"gain\": 2,\n\"gain\": 0}}}",
       "line 3: the key inputs.roll.gain is given twice"},
      {"duplicated section", "{\"version\": 1, \"inputs\": {}, \"inputs\": {}}",
       "the key inputs is given twice"},
      {"deeply nested objects", Nested(5000), "line 1, key cueing.a.a"},
      {"deeply nested arrays", "{\"version\": 1, \"cueing\": " + std::string(60000, '[') + "}",
       "nested too deeply"},
      {"larger than the bound", std::string(kMaxProfileBytes + 1, ' '), "larger than 65536 bytes"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ParsedProfile parsed = ParseProfile(c.text);
    EXPECT_FALSE(parsed.profile.has_value());
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    // Every refusal of the text names its line; "near:" is followed by what stands there.
    if (c.text.size() <= kMaxProfileBytes) {
      EXPECT_EQ(parsed.error.rfind("line ", 0), 0U) << parsed.error;
    }
    const std::size_t near = parsed.error.find("near:");
    if (near != std::string::npos) {
      EXPECT_NE(parsed.error.substr(near, 7), "near: (") << parsed.error;
      EXPECT_LT(near + 6, parsed.error.size()) << parsed.error;
    }
  }
}

TEST(ProfileFileFormat, MissingKeysTakeTheirDefaults) {
  const ParsedProfile parsed = ParseProfile("{\"version\": 1}");
  ASSERT_TRUE(parsed.profile.has_value()) << parsed.error;
  EXPECT_EQ(*parsed.profile, Profile{});
  EXPECT_TRUE(parsed.unknownKeys.empty());
  const InputSettings defaults;
  EXPECT_EQ(defaults.gain, 1.0);
  EXPECT_FALSE(defaults.invert);
  EXPECT_EQ(defaults.inputLimit, 1.0);
  EXPECT_EQ(defaults.deadband, 0.0);
  EXPECT_EQ(defaults.smoothingTau, 0.0);
  EXPECT_EQ(defaults.rateLimit, 0.0);
}

TEST(ProfileFileFormat, AByteOrderMarkBeforeTheTextIsSkipped) {
  const ParsedProfile marked =
      ParseProfile("\xEF\xBB\xBF{\"version\": 1,\n\"inputs\": {\"roll\": {\"gain\": 5}}}");
  // The mark is not a line: the refusal names the line as without it.
  EXPECT_NE(marked.error.find("line 2, key inputs.roll.gain"), std::string::npos) << marked.error;
  const ParsedProfile valid = ParseProfile("\xEF\xBB\xBF{\"version\": 1}");
  ASSERT_TRUE(valid.profile.has_value()) << valid.error;
  EXPECT_EQ(*valid.profile, Profile{});
  // Only at the start: anywhere else it is text that is not JSON.
  EXPECT_FALSE(ParseProfile("{\"version\": 1}\xEF\xBB\xBF").profile.has_value());
}

TEST(ProfileFileFormat, ReadsEveryKeyAndItsRangeEnds) {
  const ParsedProfile parsed = ParseProfile(R"({
    "version": 1,
    "inputs": {
      "roll": {"gain": 4, "invert": true, "inputLimit": 0.05, "deadband": 0.5,
               "smoothingTau": 5, "rateLimit": 100},
      "surge": {"gain": 0, "inputLimit": 1, "deadband": 0, "smoothingTau": 0, "rateLimit": 0}
    },
    "outputs": {"axis6": {"invert": true, "min": 0, "max": 1},
                "axis2": {"min": 0.25, "max": 0.75}}
  })");
  ASSERT_TRUE(parsed.profile.has_value()) << parsed.error;
  const Profile& p = *parsed.profile;
  EXPECT_EQ(p.inputs[0], (InputSettings{4, true, 0.05, 0.5, 5, 100}));
  EXPECT_EQ(p.inputs[5], (InputSettings{0, false, 1, 0, 0, 0}));
  EXPECT_EQ(p.inputs[1], InputSettings{});
  EXPECT_EQ(p.outputs[5], (OutputSettings{true, 0, 1}));
  EXPECT_EQ(p.outputs[1], (OutputSettings{false, 0.25, 0.75}));
  EXPECT_FALSE(p.OutputsUnchanged());
}

TEST(ProfileFileFormat, ReportsUnknownKeysInFileOrderWithTheirLines) {
  const ParsedProfile parsed = ParseProfile(
      "{\"version\": 1,\n"
      "\"zeta\": 0,\n"
      "\"inputs\": {\"roll\": {\"gian\": 2},\n"
      "  \"wobble\": {}},\n"
      "\"cueing\": {\"washout\": 1}}");
  ASSERT_TRUE(parsed.profile.has_value()) << parsed.error;
  const std::vector<UnknownKey> expected = {
      {"zeta", 2}, {"inputs.roll.gian", 3}, {"inputs.wobble", 4}, {"cueing.washout", 5}};
  EXPECT_EQ(parsed.unknownKeys, expected);
  EXPECT_EQ(DescribeUnknownKeys(parsed.unknownKeys),
            "zeta (line 2), inputs.roll.gian (line 3), inputs.wobble (line 4), cueing.washout "
            "(line 5)");
}

TEST(ProfileFileFormat, WrittenTextReadsBackTheSameProfile) {
  Profile profile;
  profile.inputs[2] = {0.3, true, 0.7, 0.05, 0.1, 2.5};
  profile.inputs[4].smoothingTau = 0.123456789;
  profile.outputs[3] = {true, 0.1, 0.9};
  for (const Profile& p : {Profile{}, profile}) {
    const std::string text = ProfileToJson(p);
    const ParsedProfile parsed = ParseProfile(text);
    ASSERT_TRUE(parsed.profile.has_value()) << parsed.error << "\n" << text;
    EXPECT_EQ(*parsed.profile, p);
    EXPECT_TRUE(parsed.unknownKeys.empty());
    EXPECT_EQ(ProfileToJson(*parsed.profile), text);
  }
}

TEST(ProfileFileFormat, NestingUpToTheBoundIsRead) {
  // The root object counts as one level.
  EXPECT_TRUE(ParseProfile(Nested(static_cast<int>(kMaxProfileDepth) - 1)).profile.has_value());
  EXPECT_FALSE(ParseProfile(Nested(static_cast<int>(kMaxProfileDepth))).profile.has_value());
}

constexpr double kPi = 3.14159265358979323846;

std::string WithCueing(const std::string& members) {
  return "{\"version\": 1,\n\"cueing\": {" + members + "}}";
}

TEST(ProfileCueingSection, RefusesValuesOutsideTheCueingRanges) {
  const std::vector<RefusedCase> cases = {
      {"translation gain above 100", WithCueing("\"translationGain\": [1, 101, 1]"),
       "line 2, key cueing.translationGain: 101 is outside 0 to 100"},
      {"negative translation gain", WithCueing("\"translationGain\": [-1, 1, 1]"),
       "key cueing.translationGain: -1 is outside"},
      {"wn of 0", WithCueing("\"translationWn\": [0, 1, 1]"),
       "key cueing.translationWn: 0 is outside 0 (excluded) to 200"},
      {"wn above 200", WithCueing("\"translationWn\": [1, 1, 201]"), "key cueing.translationWn"},
      {"zeta of 0", WithCueing("\"translationZeta\": [1, 0, 1]"), "key cueing.translationZeta"},
      {"zeta above 10", WithCueing("\"translationZeta\": [1, 1, 11]"),
       "key cueing.translationZeta"},
      {"wb of 0", WithCueing("\"translationWb\": [0, 1, 1]"), "key cueing.translationWb"},
      {"tilt gain above 100", WithCueing("\"tiltGain\": 100.5"), "key cueing.tiltGain"},
      {"tilt wn of 0", WithCueing("\"tiltWn\": 0"), "key cueing.tiltWn"},
      {"tilt zeta above 10", WithCueing("\"tiltZeta\": 10.5"), "key cueing.tiltZeta"},
      {"tilt rate of 0", WithCueing("\"tiltRateLimit\": 0"), "key cueing.tiltRateLimit"},
      {"tilt rate above 1", WithCueing("\"tiltRateLimit\": 1.01"), "key cueing.tiltRateLimit"},
      {"rotation gain above 100", WithCueing("\"rotationGain\": [1, 1, 200]"),
       "key cueing.rotationGain"},
      {"wr of 0", WithCueing("\"rotationWr\": [1, 0, 1]"), "key cueing.rotationWr"},
      {"angle beyond a right angle", WithCueing("\"workspace\": [1.6, 0.2, 0.2, 0.1, 0.1, 0.1]"),
       "key cueing.workspace: 1.6 is outside 0 (excluded) to 1.5707963267948966"},
      {"displacement above 1 m", WithCueing("\"workspace\": [0.2, 0.2, 0.2, 0.1, 1.5, 0.1]"),
       "key cueing.workspace: 1.5 is outside 0 (excluded) to 1"},
      {"displacement of 0", WithCueing("\"workspace\": [0.2, 0.2, 0.2, 0.1, 0.1, 0]"),
       "key cueing.workspace"},
      {"channel gain above 100", WithCueing("\"channelGain\": [1, 1, 1, 1, 1, 101]"),
       "key cueing.channelGain"},
      {"too few members", WithCueing("\"translationGain\": [1, 1]"),
       "key cueing.translationGain: an array of 3 numbers is expected"},
      {"too many members", WithCueing("\"channelGain\": [1, 1, 1, 1, 1, 1, 1]"),
       "key cueing.channelGain: an array of 6 numbers is expected"},
      {"a number for an array", WithCueing("\"rotationGain\": 1"),
       "key cueing.rotationGain: an array of 3 numbers is expected"},
      {"text in an array", WithCueing("\"rotationWr\": [1, \"2\", 1]"),
       "key cueing.rotationWr: an array of 3 numbers is expected"},
      {"an array for a number", WithCueing("\"tiltGain\": [1]"),
       "key cueing.tiltGain: a number is expected"},
      {"cueing as array", "{\"version\": 1, \"cueing\": []}", "key cueing: an object is expected"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ParsedProfile parsed = ParseProfile(c.text);
    EXPECT_FALSE(parsed.profile.has_value());
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

TEST(ProfileCueingSection, ReadsEveryKeyAtItsRangeEndsAndDefaultsTheRest) {
  const ParsedProfile parsed = ParseProfile(
      WithCueing("\"translationGain\": [0, 100, 2], \"translationWn\": [200, 1e-6, 3],"
                 "\"translationZeta\": [10, 0.5, 1e-6], \"translationWb\": [200, 0.1, 0.2],"
                 "\"tiltGain\": 0, \"tiltWn\": 200, \"tiltZeta\": 10, \"tiltRateLimit\": 1,"
                 "\"rotationGain\": [100, 0, 3], \"rotationWr\": [200, 4, 5],"
                 "\"workspace\": [1.5707963267948966, 1e-6, 0.3, 1, 1e-6, 0.2]"));
  ASSERT_TRUE(parsed.profile.has_value()) << parsed.error;
  ASSERT_TRUE(parsed.profile->cueing.has_value());
  EXPECT_TRUE(parsed.unknownKeys.empty());
  const CueingSettings& c = *parsed.profile->cueing;
  EXPECT_EQ(c.translationGain, (std::array<double, 3>{0, 100, 2}));
  EXPECT_EQ(c.translationWn, (std::array<double, 3>{200, 1e-6, 3}));
  EXPECT_EQ(c.translationZeta, (std::array<double, 3>{10, 0.5, 1e-6}));
  EXPECT_EQ(c.translationWb, (std::array<double, 3>{200, 0.1, 0.2}));
  EXPECT_EQ(c.tiltGain, 0.0);
  EXPECT_EQ(c.tiltWn, 200.0);
  EXPECT_EQ(c.tiltZeta, 10.0);
  EXPECT_EQ(c.tiltRateLimit, 1.0);
  EXPECT_EQ(c.rotationGain, (std::array<double, 3>{100, 0, 3}));
  EXPECT_EQ(c.rotationWr, (std::array<double, 3>{200, 4, 5}));
  EXPECT_EQ(c.workspace, (std::array<double, 6>{kPi / 2, 1e-6, 0.3, 1, 1e-6, 0.2}));
  // Left out: the documented default, a gain of 1 on every channel.
  EXPECT_EQ(c.channelGain, (std::array<double, 6>{1, 1, 1, 1, 1, 1}));
}

TEST(ProfileCueingSection, DefaultsAreTheDocumentedOnes) {
  // No section: the host's own cueing parameters stay.
  EXPECT_FALSE(ParseProfile("{\"version\": 1}").profile->cueing.has_value());
  const ParsedProfile empty = ParseProfile(WithCueing(""));
  ASSERT_TRUE(empty.profile.has_value()) << empty.error;
  ASSERT_TRUE(empty.profile->cueing.has_value());
  const CueingSettings& c = *empty.profile->cueing;
  // Surge and sway fitted to the 0.10 m workspace; heave at full gain.
  EXPECT_EQ(c.translationGain, (std::array<double, 3>{0.15, 0.15, 1.0}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.translationWn[i], 2.5);
    EXPECT_EQ(c.translationZeta[i], 1.0);
    EXPECT_EQ(c.translationWb[i], 0.25);
    EXPECT_EQ(c.rotationGain[i], 1.0);
    EXPECT_EQ(c.rotationWr[i], 2.5);
    EXPECT_NEAR(c.workspace[i], 15.0 * kPi / 180.0, 1e-15);
    EXPECT_EQ(c.workspace[i + 3], 0.10);
  }
  EXPECT_EQ(c.tiltGain, 1.0);
  EXPECT_EQ(c.tiltWn, 5.0);
  EXPECT_EQ(c.tiltZeta, 1.0);
  EXPECT_NEAR(c.tiltRateLimit, 3.0 * kPi / 180.0, 1e-15);
}

TEST(ProfileCueingSection, WrittenCueingReadsBackTheSame) {
  Profile profile;
  profile.cueing = CueingSettings{};
  profile.cueing->tiltRateLimit = 0.0123456789;
  profile.cueing->workspace[4] = 0.333;
  const std::string text = ProfileToJson(profile);
  const ParsedProfile parsed = ParseProfile(text);
  ASSERT_TRUE(parsed.profile.has_value()) << parsed.error << "\n" << text;
  EXPECT_EQ(*parsed.profile, profile);
  EXPECT_TRUE(parsed.unknownKeys.empty());
  EXPECT_EQ(ProfileToJson(*parsed.profile), text);
}

TEST(ProfileCueingSection, ThePerceivedModesKeysAreReadRefusedAndWrittenOnlyWhereUsed) {
  const ParsedProfile parsed = ParseProfile(
      WithCueing("\"mode\": \"perceived\", \"perceivedHorizon\": 0.05, \"perceivedDecay\": 1000,"
                 "\"perceivedEdgeShare\": 1, \"perceivedTiltEdgeTime\": 10, "
                 "\"perceivedOnsetGain\": [0, 100, 2],"
                 "\"perceivedCentreWn\": [50, 1e-6, 1], \"perceivedEdgeAccel\": [1e-6, 50, 2],"
                 "\"perceivedMaxAccel\": 100"));
  ASSERT_TRUE(parsed.profile.has_value()) << parsed.error;
  EXPECT_TRUE(parsed.unknownKeys.empty());
  const CueingSettings& c = *parsed.profile->cueing;
  EXPECT_EQ(c.mode, 1U);
  EXPECT_EQ(c.perceivedHorizon, 0.05);
  EXPECT_EQ(c.perceivedDecay, 1000.0);
  EXPECT_EQ(c.perceivedEdgeShare, 1.0);
  EXPECT_EQ(c.perceivedTiltEdgeTime, 10.0);
  EXPECT_EQ(c.perceivedOnsetGain, (std::array<double, 3>{0, 100, 2}));
  EXPECT_EQ(c.perceivedCentreWn, (std::array<double, 3>{50, 1e-6, 1}));
  EXPECT_EQ(c.perceivedEdgeAccel, (std::array<double, 3>{1e-6, 50, 2}));
  EXPECT_EQ(c.perceivedMaxAccel, 100.0);
  // Written back, it reads the same.
  const std::string text = ProfileToJson(*parsed.profile);
  EXPECT_NE(text.find("\"mode\": \"perceived\""), std::string::npos) << text;
  EXPECT_EQ(*ParseProfile(text).profile, *parsed.profile);
  // A classical section at the perceived defaults is written as before, without them.
  Profile classical;
  classical.cueing = CueingSettings{};
  const std::string plain = ProfileToJson(classical);
  EXPECT_EQ(plain.find("perceived"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("\"mode\""), std::string::npos) << plain;

  const std::vector<RefusedCase> cases = {
      {"an unknown mode", WithCueing("\"mode\": \"optimal\""),
       "line 2, key cueing.mode: \"classical\" or \"perceived\" is expected"},
      {"a mode as a number", WithCueing("\"mode\": 1"),
       "key cueing.mode: \"classical\" or \"perceived\" is expected"},
      {"a short horizon", WithCueing("\"perceivedHorizon\": 0.01"),
       "key cueing.perceivedHorizon: 0.01 is outside 0.05 to 10"},
      {"a decay of 0", WithCueing("\"perceivedDecay\": 0"),
       "key cueing.perceivedDecay: 0 is outside 0 (excluded) to 1000"},
      {"a share above 1", WithCueing("\"perceivedEdgeShare\": 1.5"),
       "key cueing.perceivedEdgeShare"},
      {"an edge time of 0", WithCueing("\"perceivedTiltEdgeTime\": 0"),
       "key cueing.perceivedTiltEdgeTime"},
      {"a negative onset gain", WithCueing("\"perceivedOnsetGain\": [0, -1, 1]"),
       "key cueing.perceivedOnsetGain"},
      {"a centre wn above 50", WithCueing("\"perceivedCentreWn\": [0.5, 0.5, 51]"),
       "key cueing.perceivedCentreWn"},
      {"an edge braking of 0", WithCueing("\"perceivedEdgeAccel\": [0, 1, 1]"),
       "key cueing.perceivedEdgeAccel"},
      {"an acceleration above 100", WithCueing("\"perceivedMaxAccel\": 101"),
       "key cueing.perceivedMaxAccel"},
  };
  for (const RefusedCase& refused : cases) {
    SCOPED_TRACE(refused.what);
    const ParsedProfile result = ParseProfile(refused.text);
    EXPECT_FALSE(result.profile.has_value());
    EXPECT_NE(result.error.find(refused.says), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace KELMASDK::profile

namespace KELMASDK::profile {
namespace {

std::string WithSafety(const std::string& members) {
  return "{\"version\": 1,\n\"safety\": {" + members + "}}";
}

TEST(ProfileSafetySection, RefusesValuesOutsideTheLimitersRangesWithLineAndKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {WithSafety("\"velocity\": [2, 2, 0, 2, 2, 2]"),
       "line 2, key safety.velocity: 0 is outside 0.05 to 100"},
      {WithSafety("\"velocity\": [2, 2, 2, 2, 2, -1]"), "key safety.velocity: -1 is outside"},
      {WithSafety("\"acceleration\": [150, 150, 150, 150, 150, 1e9]"),
       "key safety.acceleration: 1000000000 is outside 0.5 to 100000"},
      {WithSafety("\"jump\": [0.05, 2, 0.05, 0.05, 0.05, 0.05]"), "key safety.jump: 2 is outside"},
      {WithSafety("\"stopTime\": 0"), "key safety.stopTime: 0 is outside 0.2 to 10"},
      {WithSafety("\"stopTime\": 11"), "key safety.stopTime"},
      {WithSafety("\"velocity\": [0.5, 2, 2, 2, 2, 2]"),
       "key safety.stopTime: 1.5 s is shorter than a whole-range move of axis1"},
      {WithSafety("\"on\": 1"), "key safety.on"},
      {WithSafety("\"jump\": [0.05]"), "key safety.jump: an array of 6 numbers is expected"},
      {"{\"version\": 1, \"safety\": 3}", "key safety: an object is expected"},
  };
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    const ParsedProfile parsed = ParseProfile(text);
    EXPECT_FALSE(parsed.profile.has_value());
    EXPECT_NE(parsed.error.find(says), std::string::npos) << parsed.error;
  }
}

TEST(ProfileSafetySection, ReadsItsKeysDefaultsTheRestAndWritesThemBack) {
  const ParsedProfile parsed = ParseProfile(
      WithSafety("\"velocity\": [1, 2, 3, 4, 5, 6], \"jump\": [0.001, 1, 0.1, 0.1, 0.1, 0.1],"
                 "\"stopTime\": 2.5"));
  ASSERT_TRUE(parsed.profile.has_value()) << parsed.error;
  ASSERT_TRUE(parsed.profile->safety.has_value());
  const SafetySettings& s = *parsed.profile->safety;
  EXPECT_TRUE(s.on);
  EXPECT_EQ(s.velocity, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(s.acceleration, SafetySettings{}.acceleration);
  EXPECT_EQ(s.jump[0], 0.001);
  EXPECT_EQ(s.stopTime, 2.5);
  EXPECT_FALSE(ParseProfile("{\"version\": 1}").profile->safety.has_value());
  const ParsedProfile again = ParseProfile(ProfileToJson(*parsed.profile));
  ASSERT_TRUE(again.profile.has_value()) << again.error;
  EXPECT_EQ(*again.profile, *parsed.profile);
}

}  // namespace
}  // namespace KELMASDK::profile

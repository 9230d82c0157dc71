// The dashboard's profile edits against the library's own reading of the file: every key the
// page offers is one the library knows, at the place, with the range and default it has.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dashboard_profile.h"
#include "profile/profile_file_format.h"
#include "test_support/private_folder.h"

namespace {

namespace fs = std::filesystem;
using kelmactl::ProfileFile;
using kelmactl::ProfileKey;
using kelmactl::ProfileKeys;
using KELMASDK::profile::ParseProfile;
using KELMASDK::profile::Profile;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The library's value for a dashboard key name, read from its Profile (written here from
// docs/profiles.md's names, not from the dashboard's table).
double ValueOf(const Profile& profile, const std::string& name) {
  const char* inputs[] = {"roll", "pitch", "yaw", "heave", "sway", "surge"};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string prefix = std::string("inputs.") + inputs[i] + ".";
    if (name.rfind(prefix, 0) == 0) {
      const std::string field = name.substr(prefix.size());
      const auto& input = profile.inputs[i];
      if (field == "gain") return input.gain;
      if (field == "invert") return input.invert ? 1 : 0;
      if (field == "inputLimit") return input.inputLimit;
      if (field == "deadband") return input.deadband;
      if (field == "smoothingTau") return input.smoothingTau;
      if (field == "rateLimit") return input.rateLimit;
    }
    const std::string axis = "outputs.axis" + std::to_string(i + 1) + ".";
    if (name.rfind(axis, 0) == 0) {
      const std::string field = name.substr(axis.size());
      const auto& output = profile.outputs[i];
      if (field == "invert") return output.invert ? 1 : 0;
      if (field == "min") return output.min;
      if (field == "max") return output.max;
    }
  }
  const auto cueing = profile.cueing.value_or(KELMASDK::profile::CueingSettings{});
  const auto at = [&](const std::string& array) {
    return static_cast<std::size_t>(
        std::stoi(name.substr(std::string("cueing.").size() + array.size() + 1)));
  };
  const auto is = [&](const std::string& array) {
    return name.rfind("cueing." + array + ".", 0) == 0;
  };
  if (is("translationGain")) return cueing.translationGain[at("translationGain")];
  if (is("translationWn")) return cueing.translationWn[at("translationWn")];
  if (is("translationZeta")) return cueing.translationZeta[at("translationZeta")];
  if (is("translationWb")) return cueing.translationWb[at("translationWb")];
  if (is("rotationGain")) return cueing.rotationGain[at("rotationGain")];
  if (is("rotationWr")) return cueing.rotationWr[at("rotationWr")];
  if (is("workspace")) return cueing.workspace[at("workspace")];
  if (is("channelGain")) return cueing.channelGain[at("channelGain")];
  if (name == "cueing.tiltGain") return cueing.tiltGain;
  if (name == "cueing.tiltWn") return cueing.tiltWn;
  if (name == "cueing.tiltZeta") return cueing.tiltZeta;
  if (name == "cueing.tiltRateLimit") return cueing.tiltRateLimit;
  if (is("perceivedOnsetGain")) return cueing.perceivedOnsetGain[at("perceivedOnsetGain")];
  if (is("perceivedCentreWn")) return cueing.perceivedCentreWn[at("perceivedCentreWn")];
  if (is("perceivedEdgeAccel")) return cueing.perceivedEdgeAccel[at("perceivedEdgeAccel")];
  if (name == "cueing.mode") return cueing.mode;  // 0 "classical", 1 "perceived"
  if (name == "cueing.perceivedHorizon") return cueing.perceivedHorizon;
  if (name == "cueing.perceivedDecay") return cueing.perceivedDecay;
  if (name == "cueing.perceivedEdgeShare") return cueing.perceivedEdgeShare;
  if (name == "cueing.perceivedTiltEdgeTime") return cueing.perceivedTiltEdgeTime;
  if (name == "cueing.perceivedMaxAccel") return cueing.perceivedMaxAccel;
  ADD_FAILURE() << "the test knows no key " << name;
  return NAN;
}

class DashboardProfile : public ::testing::Test {
 protected:
  KELMASDK::test_support::PrivateFolder folder_;
  fs::path path_ = fs::path(folder_.path()) / "seat.json";
};

TEST_F(DashboardProfile, EveryKeyLandsWhereTheLibraryReadsIt) {
  // Per input 6, per actuator 3; the cueing: 4 translation arrays of 3, 4 tilt values, 2
  // rotation arrays of 3, the workspace and the channel gains of 6, the mode, and the perceived
  // mode's 5 values and 3 arrays of 3.
  ASSERT_EQ(ProfileKeys().size(), 6u * 6 + 6 * 3 + 4 * 3 + 4 + 2 * 3 + 6 + 6 + 1 + 5 + 3 * 3);
  for (const ProfileKey& key : ProfileKeys()) {
    Write(path_, "{\"version\": 1}");
    // A value that is no default: the switch on, the choice "perceived" (1), the number two
    // fifths of the way up.
    const bool choice = !key.choices.empty();
    const double value = key.isSwitch || choice ? 1 : key.low + 0.4 * (key.high - key.low);
    const std::string text = key.isSwitch ? "true" : choice ? "\"perceived\"" : Number(value);
    const auto answer = ProfileFile(path_).Set(key.name, text);
    ASSERT_EQ(answer.status, 200) << key.name << ": " << answer.message;
    const auto parsed = ParseProfile(Read(path_));
    ASSERT_TRUE(parsed.profile) << key.name << ": " << parsed.error;
    EXPECT_TRUE(parsed.unknownKeys.empty()) << key.name << " is no key of the library";
    EXPECT_DOUBLE_EQ(ValueOf(*parsed.profile, key.name), value) << key.name;
  }
}

TEST_F(DashboardProfile, TheDefaultsAndRangesAreTheLibrarys) {
  Write(path_, "{\"version\": 1}");
  const auto defaults = ParseProfile("{\"version\": 1, \"cueing\": {}}");
  ASSERT_TRUE(defaults.profile);
  for (const ProfileKey& key : ProfileKeys()) {
    EXPECT_DOUBLE_EQ(key.byDefault, ValueOf(*defaults.profile, key.name)) << key.name;
    if (key.isSwitch) {
      continue;
    }
    if (!key.choices.empty()) {
      // Each text the library takes, the dashboard takes; nothing else.
      for (std::size_t i = 0; i < key.choices.size(); ++i) {
        Write(path_, "{\"version\": 1}");
        const auto answer = ProfileFile(path_).Set(key.name, "\"" + key.choices[i] + "\"");
        ASSERT_EQ(answer.status, 200) << key.name << " = " << key.choices[i];
        const auto parsed = ParseProfile(Read(path_));
        ASSERT_TRUE(parsed.profile) << key.name << ": " << parsed.error;
        EXPECT_DOUBLE_EQ(ValueOf(*parsed.profile, key.name), static_cast<double>(i)) << key.name;
      }
      for (const char* refused : {"\"Perceived\"", "\"\"", "1", "true", "null"}) {
        Write(path_, "{\"version\": 1}");
        const auto answer = ProfileFile(path_).Set(key.name, refused);
        EXPECT_EQ(answer.status, 400) << key.name << " = " << refused;
        EXPECT_NE(answer.message.find("\"classical\" or \"perceived\""), std::string::npos)
            << answer.message;
        EXPECT_EQ(Read(path_), "{\"version\": 1}") << key.name;
      }
      continue;
    }
    // The ends the dashboard takes, the library takes (min and max only apart from each other).
    const bool paired = key.name.ends_with(".min") || key.name.ends_with(".max");
    for (const double end : {key.lowExcluded ? key.low + 1e-6 : key.low, key.high}) {
      Write(path_, "{\"version\": 1}");
      const auto answer = ProfileFile(path_).Set(key.name, Number(end));
      if (paired && answer.status == 400) {
        continue;  // min 1 or max 0: refused as not apart, below
      }
      ASSERT_EQ(answer.status, 200) << key.name << " = " << end << ": " << answer.message;
      EXPECT_TRUE(ParseProfile(Read(path_)).profile) << key.name << " = " << end;
    }
    // Beyond them the dashboard refuses, and so would the library.
    const double step = (key.high - key.low) * 0.01 + 1e-9;
    for (const double beyond : {key.lowExcluded ? key.low : key.low - step, key.high + step}) {
      Write(path_, "{\"version\": 1}");
      EXPECT_EQ(ProfileFile(path_).Set(key.name, Number(beyond)).status, 400)
          << key.name << " = " << beyond;
      std::string text = Read(path_);
      EXPECT_EQ(text, "{\"version\": 1}") << key.name;
    }
  }
}

TEST_F(DashboardProfile, AnEditKeepsTheRestOfTheFile) {
  Write(path_,
        "\xEF\xBB\xBF{\"version\": 1, \"inputs\": {\"roll\": {\"gain\": 2, \"invert\": true}},"
        " \"cueing\": {\"workspace\": [0.1, 0.2, 0.3, 0.04, 0.05, 0.06]}}");
  ASSERT_EQ(ProfileFile(path_).Set("cueing.workspace.4", "0.5").status, 200);
  ASSERT_EQ(ProfileFile(path_).Set("inputs.pitch.smoothingTau", "0.25").status, 200);
  const auto parsed = ParseProfile(Read(path_));
  ASSERT_TRUE(parsed.profile) << parsed.error;
  EXPECT_EQ(parsed.profile->inputs[0].gain, 2);
  EXPECT_TRUE(parsed.profile->inputs[0].invert);
  EXPECT_EQ(parsed.profile->inputs[1].smoothingTau, 0.25);
  const std::array<double, 6> workspace{0.1, 0.2, 0.3, 0.04, 0.5, 0.06};
  EXPECT_EQ(parsed.profile->cueing->workspace, workspace);
}

}  // namespace

// A profile outside a seat: reading and checking, the JSON, the cueing section, and the input
// shaping against the formulas of docs/profiles.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "kelma.h"
#include "test_support/private_folder.h"

namespace {

class ProfileTools : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (std::filesystem::path(folder_.path()) / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  KELMASDK::test_support::PrivateFolder folder_{"kelma-profile-tools"};
};

struct Closer {
  void operator()(kelma_profile* p) const { kelma_profile_close(p); }
};
using Profile = std::unique_ptr<kelma_profile, Closer>;

// The documented chain for one input without smoothing or rate limit.
double Shaped(double x, bool invert, double limit, double deadband, double gain) {
  if (invert) {
    x = -x;
  }
  double v = std::clamp(x / limit, -1.0, 1.0);
  v = std::fabs(v) <= deadband ? 0.0 : std::copysign((std::fabs(v) - deadband) / (1 - deadband), v);
  return std::clamp(gain * v, -1.0, 1.0);
}

TEST_F(ProfileTools, ShapesEachInputAsDocumented) {
  const Profile p(kelma_profile_open(
      Write("shape.json",
            "{\"version\": 1, \"inputs\": {\"roll\": {\"inputLimit\": 0.5, \"deadband\": 0.2, "
            "\"gain\": 1.5}, \"yaw\": {\"invert\": true, \"gain\": 0.5}}}")
          .c_str()));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(kelma_profile_valid(p.get()), 1) << kelma_profile_refusal(p.get());
  for (double x = -1.0; x <= 1.0 + 1e-9; x += 0.05) {
    float pose[6] = {static_cast<float>(x), static_cast<float>(x), static_cast<float>(x),
                     static_cast<float>(x), static_cast<float>(x), static_cast<float>(x)};
    ASSERT_EQ(kelma_profile_step(p.get(), pose, 0.005), 0);
    EXPECT_NEAR(pose[0], Shaped(x, false, 0.5, 0.2, 1.5), 1e-6) << x;
    EXPECT_NEAR(pose[1], x, 1e-6) << x;
    EXPECT_NEAR(pose[2], Shaped(x, true, 1.0, 0.0, 0.5), 1e-6) << x;
    EXPECT_EQ(kelma_profile_settled(p.get()), 1);
  }
}

// Smoothing: a step reaches 1 - e^(-t / tau); the evaluator starts at rest at 0.
TEST_F(ProfileTools, SmoothsAStepWithItsTimeConstant) {
  const Profile p(kelma_profile_open(
      Write("smooth.json", "{\"version\": 1, \"inputs\": {\"pitch\": {\"smoothingTau\": 0.2}}}")
          .c_str()));
  ASSERT_EQ(kelma_profile_valid(p.get()), 1);
  for (int pass = 0; pass < 2; ++pass) {
    double t = 0;
    for (int k = 1; k <= 100; ++k) {
      float pose[6] = {0, 1, 0, 0, 0, 0};
      ASSERT_EQ(kelma_profile_step(p.get(), pose, 0.01), 0);
      // The first cycle after a settled one counts as no time.
      t = 0.01 * (k - 1);
      EXPECT_NEAR(pose[1], 1.0 - std::exp(-t / 0.2), 1e-4) << t;
    }
    EXPECT_EQ(kelma_profile_settled(p.get()), 0);
    EXPECT_EQ(kelma_profile_reset(p.get()), 0);
  }
}

TEST_F(ProfileTools, RefusesWithTheLineAndKeyAndKeepsTheUnknownKeys) {
  const Profile refused(kelma_profile_open(
      Write("bad.json", "{\"version\": 1,\n \"inputs\": {\"yaw\": {\"gain\": 5}}, \"colour\": 1}")
          .c_str()));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(kelma_profile_valid(refused.get()), 0);
  const std::string why = kelma_profile_refusal(refused.get());
  EXPECT_NE(why.find("line 2"), std::string::npos) << why;
  EXPECT_NE(why.find("inputs.yaw.gain"), std::string::npos) << why;
  EXPECT_STREQ(kelma_profile_json(refused.get()), "");
  float pose[6] = {};
  EXPECT_EQ(kelma_profile_step(refused.get(), pose, 0.005), -1);
  kelma_cueing c{};
  c.size = sizeof(c);
  EXPECT_EQ(kelma_profile_get_cueing(refused.get(), &c), -1);

  const Profile unknown(
      kelma_profile_open(Write("extra.json", "{\"version\": 1, \"colour\": 1}").c_str()));
  EXPECT_EQ(kelma_profile_valid(unknown.get()), 1);
  EXPECT_NE(std::string(kelma_profile_unknown_keys(unknown.get())).find("colour"),
            std::string::npos);

  const Profile missing(kelma_profile_open((folder_.path() + "/none.json").c_str()));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(kelma_profile_valid(missing.get()), 0);
  EXPECT_STRNE(kelma_profile_refusal(missing.get()), "");
  EXPECT_EQ(kelma_profile_open(nullptr), nullptr);
  EXPECT_EQ(kelma_profile_valid(nullptr), -1);
  EXPECT_EQ(kelma_profile_step(nullptr, pose, 0.005), -1);
  EXPECT_EQ(kelma_profile_settled(nullptr), -1);
  EXPECT_EQ(kelma_profile_reset(nullptr), -1);
  EXPECT_STREQ(kelma_profile_refusal(nullptr), "");
  kelma_profile_close(nullptr);
}

// The starting point written out, read back: valid, unchanged, with the cueing defaults.
TEST_F(ProfileTools, TheDefaultJsonRoundTripsWithItsCueingSection) {
  const std::string fresh = kelma_profile_json(nullptr);
  const Profile p(kelma_profile_open(Write("fresh.json", fresh).c_str()));
  ASSERT_EQ(kelma_profile_valid(p.get()), 1) << kelma_profile_refusal(p.get());
  EXPECT_EQ(std::string(kelma_profile_json(p.get())), fresh);
  kelma_cueing c{};
  c.size = sizeof(c);
  EXPECT_EQ(kelma_profile_get_cueing(p.get(), &c), 1);
  kelma_cueing defaults{};
  defaults.size = sizeof(defaults);
  kelma_cueing_defaults(&defaults);
  EXPECT_EQ(c.tiltWn, defaults.tiltWn);
  EXPECT_EQ(c.translationGain[0], defaults.translationGain[0]);

  const Profile plain(kelma_profile_open(Write("plain.json", "{\"version\": 1}").c_str()));
  EXPECT_EQ(kelma_profile_get_cueing(plain.get(), &c), 0);
  c.size = 4;
  EXPECT_EQ(kelma_profile_get_cueing(plain.get(), &c), -1);
  float pose[6] = {};
  EXPECT_EQ(kelma_profile_step(plain.get(), pose, -1.0), -1);
  EXPECT_EQ(kelma_profile_step(plain.get(), pose, std::nan("")), -1);
  EXPECT_EQ(kelma_profile_step(plain.get(), nullptr, 0.005), -1);
}

TEST_F(ProfileTools, TheChoiceRefusesBadBuffers) {
  char path[8];
  EXPECT_EQ(kelma_profile_choose("game", nullptr, 10), -1);
  EXPECT_EQ(kelma_profile_choose("game", path, 0), -1);
}

}  // namespace

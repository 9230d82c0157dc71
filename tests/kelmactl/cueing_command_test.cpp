// kelmactl cueing: the parameters it prints, the changes it takes or refuses, its picture.
#include <gtest/gtest.h>

#include <string>

#include "kelmactl_test_support.h"

namespace {

using namespace kelmactl_test;

TEST_F(KelmactlTest, CueingPrintsTheParametersWithTheChangesAndDrawsThreePanels) {
  const Ran ran = Ctl({"cueing", "--set", "tiltRateLimit=0.04", "--set", "translationWn[1]=4", "-o",
                       File("steps.svg").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.out.find("translationWn = 2.5 4 2.5\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("tiltRateLimit = 0.04\n"), std::string::npos);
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
  };
  for (const auto& c : cases) {
    const Ran ran = Ctl({"cueing", "--set", c.change});
    EXPECT_EQ(ran.code, 2) << c.change;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.change << ": " << ran.err;
  }
}

}  // namespace

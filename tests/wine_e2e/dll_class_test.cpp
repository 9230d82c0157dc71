// The exported class of the real kelma.dll, under Wine, against a simulated controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "kelma.h"

namespace {

TEST(ClassForm, ReadsSerialNumberAndSignedExtendedStatus) {
  if (e2e::Env("KELMA_NETNS") != "1") {
    GTEST_SKIP() << "not in a network namespace of its own: a failed start-up would ping every "
                    "interface";
  }
  const e2e::Simulator sim("KELMA_E2E_EXT");
  ASSERT_TRUE(sim.Present()) << "run through run.sh";
  KELMASDK::Debug::ClearBackLog();
  KELMASDK::KELMA kelma;
  EXPECT_STREQ(kelma.GetKELMASerialNumber(), "");
  EXPECT_EQ(kelma.GetState(), -1);

  e2e::RememberPort(sim.Port());
  ASSERT_EQ(kelma.Open(), 0);
  EXPECT_EQ(kelma.Open(), -1);
  // The first status line, after the initial packet's commands, carries the EXT4 field.
  ASSERT_TRUE(sim.WaitForCommand("p80808080;"));
  ASSERT_TRUE(e2e::WaitFor([&] { return kelma.GetStatusEXT4() != 0; }));
  EXPECT_EQ(kelma.GetStatusEXT4(), -1);
  EXPECT_STREQ(kelma.GetKELMASerialNumber(), "KELMA-SN-000001");
  EXPECT_EQ(kelma.GetState(), 7);
  EXPECT_TRUE(kelma.IsRunning());
  EXPECT_STREQ(kelma.GetVersion(), "1.4.0");

  EXPECT_EQ(kelma.Close(), 0);
  const std::vector<std::string> lines = e2e::BacklogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "KELMA thread has ended.");
}

}  // namespace

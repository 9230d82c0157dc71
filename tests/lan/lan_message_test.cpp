/*
 * Checks the exact text that BuildFullMessage and BuildShortMessage produce for a motion packet. A
 * packet starts as InitialPacket, runs through PrepareMotion for a four-axis or a BRUMLEX unit and
 * then goes to a builder, whose optional result holds the JSON text or nothing. Comparing whole
 * strings pins key order, number format and spacing at once. Tests that need an odd value in the
 * text write it after PrepareMotion, so that mixing and limits cannot alter it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>

#include "engine/packet_exchange.h"
#include "lan/lan_message.h"
#include "lan_test_support.h"
#include "motion/motion_pipeline.h"

namespace KELMASDK {
namespace {

using lantest::kInitialFullMessage;
using lantest::kInitialShortMessage;

// The packet as the LAN cycle hands it to the message builder.
_kelma_data_packet Processed(_kelma_data_packet packet, int32_t lanModel) {
  // PrepareMotion writes into the by-value copy, so the caller's packet keeps its values. Axis
  // processing is fixed at true here; the flag given to BuildFullMessage later is a separate
  // argument.
  PrepareMotion(packet, ModelOfLanUnit(lanModel), true, MotionRoute::LanMessage);
  return packet;
}

_kelma_data_packet FourAxisProcessed(_kelma_data_packet packet) {
  return Processed(packet, FourAxisUnit);
}

_kelma_data_packet TwoAxisProcessed(_kelma_data_packet packet) {
  return Processed(packet, BrumlexUnit);
}

TEST(LanMessage, InitialPacketForAFourAxisUnit) {
  const auto text = BuildFullMessage(FourAxisProcessed(InitialPacket()), true, false);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kInitialFullMessage);
}

TEST(LanMessage, OriginModeChangesOnlyIsOrigin) {
  std::string expected = kInitialFullMessage;
  // The 16 characters are the quoted key (10), the colon (1) and the word false (5); the comma
  // behind them stays in place.
  expected.replace(expected.find("\"isOrigin\":false"), 16, "\"isOrigin\":true");
  const auto text = BuildFullMessage(FourAxisProcessed(InitialPacket()), true, true);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected);

  const auto off = BuildFullMessage(FourAxisProcessed(InitialPacket()), false, false);
  ASSERT_TRUE(off.has_value());
  EXPECT_NE(off->find("\"axisProcesser\":false,"), std::string::npos);
}

TEST(LanMessage, InitialPacketForABrumlexUnit) {
  const auto text = BuildShortMessage(TwoAxisProcessed(InitialPacket()));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kInitialShortMessage);
}

TEST(LanMessage, BrumlexRollOfAQuarterAtRotationRatioTwo) {
  // Ratio and roll are set before processing because the targets are derived there. Roll 0.25 at
  // ratio 2 moves axis1 up and axis2 down by 0.2 from the neutral 0.5. The long digits are the
  // floats nearest 0.7 and 0.3, written with 17 significant digits.
  _kelma_data_packet packet = InitialPacket();
  packet.rotationMR = 2.0F;
  packet.roll = 0.25F;
  const auto text = BuildShortMessage(TwoAxisProcessed(packet));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"axis1\":0.69999998807907104,\"axis2\":0.30000001192092896,"
            "\"speed\":0.99000000953674316,\"vib\":0}");
}

TEST(LanMessage, NumbersKeepTheirFormAtTheEdges) {
  _kelma_data_packet packet = FourAxisProcessed(InitialPacket());
  packet.heave = -0.0F;
  packet.surge = -1.0F;
  packet.rotationMR = 16777216.0F;  // 2^24, whole: no exponent
  packet.gravityMR = 1e20F;         // beyond 2^53: %.17g
  packet.sway = 1e-7F;
  const auto text = BuildFullMessage(packet, true, false);
  ASSERT_TRUE(text.has_value());
  // The comma in each search string marks the end of the number: without it, -1.5 would also match
  // a search for -1.
  EXPECT_NE(text->find("\"heave\":-0,"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"surge\":-1,"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"rotationMR\":16777216,"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"gravityMR\":1.0000000200408773e+20,"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"sway\":1.0000000116860974e-07,"), std::string::npos) << *text;
  EXPECT_EQ(text->find_first_of(" \n\r\t"), std::string::npos);
}

// A host that switched its process to a locale with a decimal comma must not change the text.
TEST(LanMessage, DecimalPointIsAFullStopInACommaLocale) {
#ifdef KELMA_TEST_LOCALE_DIR
  // glibc reads LOCPATH on every setlocale: the locale built for this test is found there.
  setenv("LOCPATH", KELMA_TEST_LOCALE_DIR, 1);
#endif
  // setlocale returns a pointer to storage that a later call may overwrite, so the old name is
  // copied before the loop changes the locale.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "de-DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // The probe is written while the new locale is active; it proves later that the locale really
  // uses a comma, as an accepted name alone does not.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  const auto full = BuildFullMessage(FourAxisProcessed(InitialPacket()), true, false);
  const auto brief = BuildShortMessage(TwoAxisProcessed(InitialPacket()));
  // The old locale comes back before the first ASSERT, since a failing ASSERT leaves the test at
  // once and the comma would stay on for the tests that follow.
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_STREQ(probe, "0,5") << "locale " << found << " does not write a decimal comma";
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(brief.has_value());
  EXPECT_EQ(*full, kInitialFullMessage);
  EXPECT_EQ(*brief, kInitialShortMessage);
}

struct NonFiniteCase {
  const char* name;
  // A pointer to member lets one test body overwrite a different packet field in each case.
  float _kelma_data_packet::*field;
  float value;
};

void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

class LanMessageNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(LanMessageNonFinite, GivesNoText) {
  // The bad value goes in after processing, so it reaches the builders exactly as given.
  _kelma_data_packet packet = FourAxisProcessed(InitialPacket());
  packet.*GetParam().field = GetParam().value;
  EXPECT_FALSE(BuildFullMessage(packet, true, false).has_value());
  // The short message carries two axes and one speed, so a bad value elsewhere must not suppress
  // it: with rotationMR infinite, the full message is refused and the short one is still built.
  const bool inShort = GetParam().field == &_kelma_data_packet::axis1 ||
                       GetParam().field == &_kelma_data_packet::axis2 ||
                       GetParam().field == &_kelma_data_packet::speedAxis123;
  EXPECT_EQ(BuildShortMessage(packet).has_value(), !inShort);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Fields, LanMessageNonFinite,
    ::testing::Values(NonFiniteCase{"axis1NaN", &_kelma_data_packet::axis1, kNaN},
                      NonFiniteCase{"axis2Inf", &_kelma_data_packet::axis2, kInf},
                      NonFiniteCase{"speedNaN", &_kelma_data_packet::speedAxis123, kNaN},
                      NonFiniteCase{"rotationInf", &_kelma_data_packet::rotationMR, kInf},
                      NonFiniteCase{"gravityMinusInf", &_kelma_data_packet::gravityMR, -kInf},
                      NonFiniteCase{"yawNaN", &_kelma_data_packet::yaw, kNaN},
                      NonFiniteCase{"accelAxis4NaN", &_kelma_data_packet::accelAxis4, kNaN}),
    [](const ::testing::TestParamInfo<NonFiniteCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace KELMASDK

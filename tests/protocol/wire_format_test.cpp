#include "protocol/wire_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace KELMASDK {
namespace {

// The encoding worked out another way: each step exact in double precision and then rounded to
// float (the same as a float operation), the range rule applied on a 64-bit integer.
std::string ReferenceEncode(float x) {
  const auto product = static_cast<float>(static_cast<double>(x) * 255.0);
  const auto sum = static_cast<float>(static_cast<double>(product) + 0.5);
  int64_t whole = INT32_MIN;
  if (!std::isnan(sum) && static_cast<double>(sum) >= -2147483648.0 &&
      static_cast<double>(sum) < 2147483648.0) {
    whole = static_cast<int64_t>(std::trunc(static_cast<double>(sum)));
  }
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(whole & 0xFF));
  return text;
}

struct EncodeCase {
  float value;
  const char* expected;
};

TEST(EncodeByteTest, KnownValuesAndValuesOutsideTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<EncodeCase> cases = {
      {0.0F, "00"},
      {0.01F, "03"},
      {0.1F, "1A"},
      {0.4F, "66"},
      {0.5F, "80"},
      {0.99F, "FC"},
      {1.0F, "FF"},
      {std::numeric_limits<float>::quiet_NaN(), "00"},
      {-std::numeric_limits<float>::quiet_NaN(), "00"},
      // Outside 0..1 the low eight bits of the truncated sum go on the wire.
      {-0.01F, "FE"},  // -2.05 -> -2
      {-1.0F, "02"},   // -254.5 -> -254
      {1.5F, "7F"},    // 383 -> 0x17F
      {2.0F, "FE"},    // 510.5 -> 510
      {-0.0F, "00"},
      {1e-30F, "00"},
      // The last sums inside the int32 range and the first ones outside it.
      {8421504.0F, "80"},   // 2147483520 = 0x7FFFFF80
      {8421505.0F, "00"},   // rounds to 2^31: out of range
      {-8421504.0F, "80"},  // -2147483520 = 0x80000080
      {-8421505.0F, "00"},  // -2^31 itself
      {1e10F, "00"},
      {-1e10F, "00"},
      {std::numeric_limits<float>::max(), "00"},
      {std::numeric_limits<float>::lowest(), "00"},
      {inf, "00"},
      {-inf, "00"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(EncodeByte(c.value), c.expected) << "value " << c.value;
    EXPECT_EQ(EncodeByte(c.value), ReferenceEncode(c.value)) << "value " << c.value;
  }
}

TEST(EncodeByteTest, EveryThousandthOfTheRangeIsTheNearestStep) {
  for (int i = 0; i <= 1000; ++i) {
    const float x = static_cast<float>(i) / 1000.0F;
    const std::string text = EncodeByte(x);
    ASSERT_EQ(text, ReferenceEncode(x)) << "value " << x;
    const long step = std::lround(static_cast<double>(x) * 255.0);
    // Halfway points may round either way in single precision.
    EXPECT_LE(std::labs(std::stol(text, nullptr, 16) - step), 1L) << "value " << x;
  }
}

TEST(EncodeByteTest, FloatBitPatternsAcrossTheWholeRangeStayTwoUpperCaseDigits) {
  // A stride through all 2^32 patterns: normal, subnormal, huge, infinite and NaN values.
  for (uint64_t bits = 0; bits <= UINT32_MAX; bits += 65521) {
    const auto pattern = static_cast<uint32_t>(bits);
    float x;
    static_assert(sizeof x == sizeof pattern);
    std::memcpy(&x, &pattern, sizeof x);
    const std::string text = EncodeByte(x);
    ASSERT_EQ(text, ReferenceEncode(x)) << "bits " << pattern;
  }
}

TEST(CommandTextTest, PositionAndSpeedCommands) {
  EXPECT_EQ(PositionCommand4(0.5F, 0.5F, 0.5F, 0.5F), "p80808080;");
  EXPECT_EQ(PositionCommand4(1.0F, 0.0F, 0.0F, 0.5F), "pFF000080;");
  EXPECT_EQ(PositionCommand4(0.01F, 0.1F, 0.4F, 0.99F), "p031A66FC;");
  EXPECT_EQ(PositionCommand6(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F), "p000000000000;");
  EXPECT_EQ(PositionCommand6(0.01F, 0.1F, 0.4F, 0.5F, 0.99F, 1.0F), "p031A6680FCFF;");
  EXPECT_EQ(SpeedAccelCommand(0.4F, 0.1F), "a661AFFFF;");
  EXPECT_EQ(SpeedAccelCommand(0.5F, 0.1F), "a801AFFFF;");
  EXPECT_EQ(SpeedAccelCommand(std::nanf(""), 2.0F), "a00FEFFFF;");
}

struct FieldCase {
  const char* field;
  int32_t expected;
};

TEST(DecimalFieldTest, ReadsLikeTextToIntegerConversion) {
  const std::vector<FieldCase> cases = {
      {"", 0},
      {"15", 15},
      {"07", 7},
      {" 7", 7},
      {"\t7", 7},
      {"\r\n\v\f9", 9},
      {"3F", 3},
      {"F3", 0},
      {"+5", 5},
      {"-1", -1},
      {"-001", -1},
      {" -42", -42},
      {"- 1", 0},
      {"+", 0},
      {"-", 0},
      {"  ", 0},
      {"9999", 9999},
      {"-999", -999},
      {"0012", 12},
      {"1 2", 1},
      {"--1", 0},
      {"+-1", 0},
      {"\xb3", 0},
      {"\xa0"
       "1",
       0},
      {"1\xff", 1},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(ReadDecimalField(c.field), c.expected) << "field \"" << c.field << "\"";
  }
  // A caller that forgot to cut the field still gets no overflow.
  const int32_t long_digits = ReadDecimalField(std::string(5000, '9'));
  EXPECT_GT(long_digits, 0);
  const int32_t long_negative = ReadDecimalField("-" + std::string(5000, '9'));
  EXPECT_LT(long_negative, 0);
}

struct StatusCase {
  std::string line;
  int32_t code;
  bool hasExt4;
  int16_t ext4;
};

TEST(StatusLineTest, CodeAndExtendedFields) {
  const std::vector<StatusCase> cases = {
      {"KELMA-STATUS-15-EXT4-0012", 15, true, 12},
      {"KELMA-STATUS-63", 63, false, 0},
      {"KELMA-STATUS-00-EXT4-0005", 0, true, 5},
      {"KELMA-STATUS-07", 7, false, 0},
      {"KELMA-STATUS-", 0, false, 0},
      {"KELMA-STATUS- 7", 7, false, 0},
      {"KELMA-STATUS-3F", 3, false, 0},
      {"KELMA-STATUS-1", 1, false, 0},
      {"KELMA-STATUS--1", -1, false, 0},
      {"KELMA-STATUS-+5", 5, false, 0},
      {"KELMA-STATUS-15-EXT4--001", 15, true, -1},
      {"KELMA-STATUS-15-EXT4-9999", 15, true, 9999},
      {"KELMA-STATUS-15-EXT4--999", 15, true, -999},
      {"KELMA-STATUS-15-EXT4-", 15, true, 0},
      {"KELMA-STATUS-15-EXT4- 12", 15, true, 12},
      {"KELMA-STATUS-15-EXT4-\t-42", 15, true, -42},
      // Overlong fields: only two and four characters count.
      {"KELMA-STATUS-150", 15, false, 0},
      {"KELMA-STATUS-999999999999999999-EXT4-999999999999999999", 99, true, 9999},
      {"KELMA-STATUS-15-EXT4-001234", 15, true, 12},
      // The first marker counts, wherever it stands.
      {"KELMA-STATUS-15-EXT4-12-EXT4-34", 15, true, 12},
      {"KELMA-STATUS-15x-EXT4-0012", 15, true, 12},
      {"KELMA-STATUS--EXT4-0012", 0, true, 12},
      // Bytes above 127 are no digits and no white space.
      {"KELMA-STATUS-\xff\xfe", 0, false, 0},
      {"KELMA-STATUS-\xa0"
       "7",
       0, false, 0},
      {"KELMA-STATUS-15-EXT4-\xb2\xb3", 15, true, 0},
  };
  for (const StatusCase& c : cases) {
    ASSERT_TRUE(IsStatusLine(c.line)) << c.line;
    const StatusLine status = ParseStatusLine(c.line);
    EXPECT_EQ(status.code, c.code) << c.line;
    ASSERT_EQ(status.ext4.has_value(), c.hasExt4) << c.line;
    if (c.hasExt4) {
      EXPECT_EQ(*status.ext4, c.ext4) << c.line;
    }
  }
}

TEST(StatusLineTest, OnlyTheExactPrefixMarksAStatusLine) {
  for (const char* line :
       {"KELMA-STATUS", "kelma-status-15", " KELMA-STATUS-15", "KELMA-STATU-15", "", "TimeOut"}) {
    EXPECT_FALSE(IsStatusLine(line)) << line;
  }
  // A short line handed over anyway reads as code 0 instead of failing.
  EXPECT_EQ(ParseStatusLine("KELMA").code, 0);
}

}  // namespace
}  // namespace KELMASDK

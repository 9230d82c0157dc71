// Paths and messages between UTF-8 and the system's wide text, on either width of wchar_t.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace KELMASDK::platform {
namespace {

TEST(Utf8, TextRoundTripsThroughWideText) {
  const char* const texts[] = {
      "plain/ascii.krec",
      "C:\\Users\\J\xC3\xBCrgen\\drive.krec",  // u-umlaut, two bytes
      "\xE6\x97\xA5\xE6\x9C\xAC.json",         // CJK, three bytes each
      "race \xF0\x9F\x8F\x81.krec",            // a flag beyond U+FFFF, four bytes
      "\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF",      // U+1D11E and U+10FFFF
  };
  for (const char* text : texts) {
    EXPECT_EQ(ToUtf8(FromUtf8(text)), text) << text;
  }
}

TEST(Utf8, ACharacterBeyondTheBasicPlaneIsOneCodePointOrOneSurrogatePair) {
  const std::wstring wide = FromUtf8("a\xF0\x9F\x8F\x81");
  if constexpr (sizeof(wchar_t) == 2) {
    ASSERT_EQ(wide.size(), 3U);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0xD83CU);
    EXPECT_EQ(static_cast<unsigned>(wide[2]), 0xDFC1U);
  } else {
    ASSERT_EQ(wide.size(), 2U);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0x1F3C1U);
  }
}

TEST(Utf8, BytesThatAreNotUtf8ComeBackAsTheyWereOnPosix) {
  const std::string bytes =
      "bad\xFF\xC0\x80"
      "end";
  const std::wstring wide = FromUtf8(bytes);
  EXPECT_EQ(static_cast<unsigned>(wide[3]), 0xDCFFU);
  if constexpr (sizeof(wchar_t) == 4) {
    EXPECT_EQ(ToUtf8(wide), bytes);
  }
}

}  // namespace
}  // namespace KELMASDK::platform

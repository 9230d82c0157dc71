#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/packet_exchange.h"
#include "engine/raw_commands.h"

namespace KELMASDK {
namespace {

struct RawCase {
  const char* name;
  int32_t count;
  int32_t stride;
  std::vector<std::pair<int, std::string>> strings;  // offset in commandData, text
  bool fillRestWithX;                                // no terminator anywhere after the strings
  std::vector<std::string> sent;
  int skipped;
};

class RawCommandTable : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawCommandTable, SendsWhatLiesInsideCommandData) {
  const RawCase& c = GetParam();
  _kelma_data_packet p = InitialPacket();
  if (c.fillRestWithX) {
    std::memset(p.commandData, 'x', sizeof(p.commandData));
  }
  for (const auto& [offset, text] : c.strings) {
    std::memcpy(p.commandData + offset, text.c_str(), text.size() + 1);
  }
  p.commandCount = c.count;
  p.commandStride = c.stride;
  std::vector<std::string> sent;
  const int skipped = ForEachRawCommand(p, [&](std::string_view s) { sent.emplace_back(s); });
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(skipped, c.skipped);
}

const std::string kLongest(255, 'q');

INSTANTIATE_TEST_SUITE_P(
    Cases, RawCommandTable,
    ::testing::Values(
        RawCase{"none", 0, 16, {{0, "v;"}}, false, {}, 0},
        RawCase{"negative_count", -5, 16, {{0, "v;"}}, false, {}, 0},
        RawCase{"two_at_stride_16", 2, 16, {{0, "key;"}, {16, "v;"}}, false, {"key;", "v;"}, 0},
        RawCase{"stride_0_repeats", 3, 0, {{0, "d;"}}, false, {"d;", "d;", "d;"}, 0},
        // The third string would start at byte 256.
        RawCase{"count_runs_past_end", 3, 128, {{0, "a;"}, {128, "b;"}}, false, {"a;", "b;"}, 1},
        RawCase{"negative_stride", 3, -16, {{0, "a;"}}, false, {"a;"}, 2},
        // A string whose terminator would lie past byte 335 is skipped, not cut.
        RawCase{"missing_terminator", 2, 200, {{0, "a;"}}, true, {"a;"}, 1},
        RawCase{"last_string_fits_exactly", 1, 0, {{0, kLongest}}, false, {kLongest}, 0},
        RawCase{"huge_stride_no_overflow", 3, 2147483647, {{0, "a;"}}, false, {"a;"}, 2}),
    [](const ::testing::TestParamInfo<RawCase>& param) { return std::string(param.param.name); });

TEST(RawCommands, ABillionCommandsAreCappedPerCycle) {
  _kelma_data_packet p = InitialPacket();
  std::memcpy(p.commandData, "v;", 3);
  p.commandCount = 1'000'000'000;
  p.commandStride = 0;
  int sent = 0;
  ForEachRawCommand(p, [&](std::string_view) { ++sent; });
  EXPECT_EQ(sent, kMaxRawCommandsPerCycle);
}

}  // namespace
}  // namespace KELMASDK

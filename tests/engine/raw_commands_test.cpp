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
  bool fillRestWithX = false;                        // no terminator anywhere after the strings
  std::vector<std::string> sent = {};
  int skipped = 0;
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
        RawCase{.name = "none", .count = 0, .stride = 16, .strings = {{0, "v;"}}},
        RawCase{.name = "negative_count", .count = -5, .stride = 16, .strings = {{0, "v;"}}},
        RawCase{.name = "two_at_stride_16",
                .count = 2,
                .stride = 16,
                .strings = {{0, "key;"}, {16, "v;"}},
                .sent = {"key;", "v;"}},
        RawCase{.name = "stride_0_repeats",
                .count = 3,
                .stride = 0,
                .strings = {{0, "d;"}},
                .sent = {"d;", "d;", "d;"}},
        // The third string would start at byte 256.
        RawCase{.name = "count_runs_past_end",
                .count = 3,
                .stride = 128,
                .strings = {{0, "a;"}, {128, "b;"}},
                .sent = {"a;", "b;"},
                .skipped = 1},
        RawCase{.name = "negative_stride",
                .count = 3,
                .stride = -16,
                .strings = {{0, "a;"}},
                .sent = {"a;"},
                .skipped = 2},
        // A string whose terminator would lie past byte 335 is skipped, not cut.
        RawCase{.name = "missing_terminator",
                .count = 2,
                .stride = 200,
                .strings = {{0, "a;"}},
                .fillRestWithX = true,
                .sent = {"a;"},
                .skipped = 1},
        RawCase{.name = "last_string_fits_exactly",
                .count = 1,
                .stride = 0,
                .strings = {{0, kLongest}},
                .sent = {kLongest}},
        RawCase{.name = "huge_stride_no_overflow",
                .count = 3,
                .stride = 2147483647,
                .strings = {{0, "a;"}},
                .sent = {"a;"},
                .skipped = 2}),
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

#include "recording/recording_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace KELMASDK::recording {
namespace {

Record Sample(uint32_t sequence, int64_t timeNs, const char* commands = "") {
  Record record;
  record.sequence = sequence;
  record.timeNs = timeNs;
  record.flags = kFlagAxisProcessing;
  record.packet.axis1 = 0.25F;
  record.packet.speedAxis123 = 0.8F;
  record.packet.roll = -0.5F;
  record.packet.gravityMR = 1.0F;
  record.packet.commandCount = 1;
  record.packet.commandStride = 16;
  std::strncpy(record.packet.commandData, commands, sizeof(record.packet.commandData) - 1);
  for (int i = 0; i < 6; ++i) {
    record.targets[i] = 0.1F * static_cast<float>(i + 1);
  }
  return record;
}

std::string Recording(const std::vector<Record>& records) {
  std::string bytes = EncodeHeader();
  for (const Record& record : records) {
    EncodeRecord(record, bytes);
  }
  return bytes;
}

TEST(RecordingFormat, RecordsComeBackAsTheyWent) {
  Record full = Sample(2, 3'000'000, "");
  std::memset(full.packet.commandData, 'x', sizeof(full.packet.commandData));
  full.flags = kFlagOriginMode | kFlagLANMode | kFlagParked;
  full.packet.pitch = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Record> written = {Sample(0, 1'000, "v;"), Sample(1, 2'000'000, "v;\0key;"),
                                       full};
  const ReadResult read = ReadRecording(Recording(written));
  ASSERT_EQ(read.status, ReadStatus::Complete) << read.message;
  EXPECT_EQ(read.version, kVersion);
  ASSERT_EQ(read.records.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const Record& got = read.records[i];
    EXPECT_EQ(got.sequence, written[i].sequence);
    EXPECT_EQ(got.timeNs, written[i].timeNs);
    EXPECT_EQ(got.flags, written[i].flags);
    // Byte for byte, NaN included: the replay hands the library the very packet.
    EXPECT_EQ(std::memcmp(&got.packet, &written[i].packet, sizeof(got.packet)), 0) << i;
    EXPECT_EQ(std::memcmp(got.targets, written[i].targets, sizeof(got.targets)), 0) << i;
  }
}

TEST(RecordingFormat, CueingRecordsCarryTheTelemetryAndTheCueingPose) {
  Record cued = Sample(1, 2'000, "v;");
  cued.flags = kFlagAxisProcessing | kFlagCueing;
  for (int i = 0; i < 8; ++i) {
    cued.telemetry[i] = 0.5F * static_cast<float>(i) - 1.0F;
  }
  for (int i = 0; i < 6; ++i) {
    cued.cueingPose[i] = 0.01F * static_cast<float>(i + 1);
  }
  std::string one;
  EncodeRecord(cued, one);
  EXPECT_EQ(one.size(), kRecordFixedSize + 2 + kCueingBlockSize);
  const ReadResult read = ReadRecording(Recording({Sample(0, 1'000), cued, Sample(2, 3'000)}));
  ASSERT_EQ(read.status, ReadStatus::Complete) << read.message;
  ASSERT_EQ(read.records.size(), 3U);
  const Record& got = read.records[1];
  EXPECT_EQ(got.flags, cued.flags);
  EXPECT_EQ(std::memcmp(got.telemetry, cued.telemetry, sizeof(got.telemetry)), 0);
  EXPECT_EQ(std::memcmp(got.cueingPose, cued.cueingPose, sizeof(got.cueingPose)), 0);
  EXPECT_STREQ(got.packet.commandData, "v;");
  EXPECT_EQ(read.records[2].telemetry[0], 0.0F);
}

TEST(RecordingFormat, ProfileRecordsCarryTheIdentityAfterTheCueingBlock) {
  Record both = Sample(1, 2'000, "v;");
  both.flags = kFlagCueing | kFlagProfile;
  both.telemetry[7] = 0.75F;
  both.cueingPose[5] = -0.02F;
  both.profile = 0xA1B2C3D4U;
  Record profiled = Sample(2, 3'000);
  profiled.flags = kFlagProfile;
  profiled.profile = 7;
  std::string one;
  EncodeRecord(both, one);
  ASSERT_EQ(one.size(), kRecordFixedSize + 2 + kCueingBlockSize + kProfileBlockSize);
  // Little-endian, just before the check.
  EXPECT_EQ(one.substr(one.size() - 8, 4), "\xD4\xC3\xB2\xA1");
  const ReadResult read = ReadRecording(Recording({Sample(0, 1'000), both, profiled}));
  ASSERT_EQ(read.status, ReadStatus::Complete) << read.message;
  ASSERT_EQ(read.records.size(), 3U);
  EXPECT_EQ(read.records[0].profile, 0U);
  EXPECT_EQ(read.records[1].flags, both.flags);
  EXPECT_EQ(read.records[1].profile, 0xA1B2C3D4U);
  EXPECT_EQ(read.records[1].telemetry[7], 0.75F);
  EXPECT_EQ(read.records[1].cueingPose[5], -0.02F);
  EXPECT_EQ(read.records[2].profile, 7U);
}

// Each version reads the blocks it knows; a record that carries a block of a later version
// (a flag its version did not have, and bytes to match) is damaged in a file of that version.
TEST(RecordingFormat, EveryVersionReadsTheBlocksItKnows) {
  Record plain = Sample(1, 2'000, "key;");
  Record cued = Sample(1, 2'000);
  cued.flags = kFlagCueing;
  cued.telemetry[2] = 9.5F;
  Record profiled = Sample(1, 2'000);
  profiled.flags = kFlagProfile;
  profiled.profile = 0x55AA55AAU;
  struct Case {
    uint16_t version;
    const char* kind;
    const Record* record;
    bool readable;
  };
  const Case cases[] = {
      {1, "plain", &plain, true}, {1, "cueing", &cued, false}, {1, "profile", &profiled, false},
      {2, "plain", &plain, true}, {2, "cueing", &cued, true},  {2, "profile", &profiled, false},
      {3, "plain", &plain, true}, {3, "cueing", &cued, true},  {3, "profile", &profiled, true},
  };
  static_assert(kVersion == 3 && kOldestVersion == 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("version ") + std::to_string(c.version) + ", " + c.kind);
    std::string bytes = Recording({Sample(0, 1'000, "v;"), *c.record});
    bytes[8] = static_cast<char>(c.version);
    const ReadResult read = ReadRecording(bytes);
    EXPECT_EQ(read.version, c.version);
    ASSERT_EQ(read.records.size(), c.readable ? 2U : 1U) << read.message;
    EXPECT_EQ(read.status, c.readable ? ReadStatus::Complete : ReadStatus::CutShort);
    EXPECT_STREQ(read.records[0].packet.commandData, "v;");
    if (!c.readable) {
      continue;
    }
    const Record& got = read.records[1];
    EXPECT_EQ(got.flags, c.record->flags);
    EXPECT_STREQ(got.packet.commandData, c.record->packet.commandData);
    EXPECT_EQ(got.telemetry[2], c.record->telemetry[2]);
    EXPECT_EQ(got.profile, c.record->profile);
  }
}

TEST(RecordingFormat, OnlyTheUsedCommandBytesAreStored) {
  std::string small;
  EncodeRecord(Sample(0, 0, ""), small);
  EXPECT_EQ(small.size(), kRecordFixedSize);
  std::string withCommand;
  EncodeRecord(Sample(0, 0, "key;"), withCommand);
  EXPECT_EQ(withCommand.size(), kRecordFixedSize + 4);
}

// A file cut anywhere inside its last record gives the whole records before it.
TEST(RecordingFormat, ACutFileKeepsItsWholeRecords) {
  const std::string whole = Recording({Sample(0, 10), Sample(1, 20, "v;"), Sample(2, 30)});
  const std::size_t lastStart = whole.size() - kRecordFixedSize;
  for (std::size_t cut = lastStart + 1; cut < whole.size(); ++cut) {
    const ReadResult read = ReadRecording(std::string_view(whole).substr(0, cut));
    ASSERT_EQ(read.status, ReadStatus::CutShort) << cut;
    EXPECT_EQ(read.records.size(), 2U) << cut;
    EXPECT_EQ(read.usedBytes, lastStart) << cut;
    EXPECT_NE(read.message.find("record 2"), std::string::npos) << read.message;
  }
  const ReadResult exact = ReadRecording(std::string_view(whole).substr(0, lastStart));
  EXPECT_EQ(exact.status, ReadStatus::Complete);
  EXPECT_EQ(exact.records.size(), 2U);
}

TEST(RecordingFormat, ADamagedRecordEndsTheReadable) {
  struct Case {
    const char* name;
    std::size_t at;  // byte inside the second record
    unsigned char value;
  };
  const Case cases[] = {
      {.name = "value bit", .at = 20, .value = 0x55},
      {.name = "size too small", .at = 0, .value = 3},
      {.name = "command byte count", .at = 120, .value = 9},
      {.name = "sequence", .at = 4, .value = 7},
  };
  for (const Case& c : cases) {
    std::string bytes = Recording({Sample(0, 10), Sample(1, 20), Sample(2, 30)});
    bytes[kHeaderSize + kRecordFixedSize + c.at] = static_cast<char>(c.value);
    const ReadResult read = ReadRecording(bytes);
    EXPECT_EQ(read.status, ReadStatus::CutShort) << c.name;
    EXPECT_EQ(read.records.size(), 1U) << c.name;
  }
}

TEST(RecordingFormat, TimeGoingBackIsDamage) {
  const ReadResult read = ReadRecording(Recording({Sample(0, 50), Sample(1, 40)}));
  EXPECT_EQ(read.status, ReadStatus::CutShort);
  EXPECT_EQ(read.records.size(), 1U);
}

TEST(RecordingFormat, FilesThatAreNoRecordingSaySo) {
  std::string otherVersion = EncodeHeader();
  otherVersion[8] = kVersion + 1;
  std::string otherHeaderSize = EncodeHeader();
  otherHeaderSize[10] = 40;
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {.name = "empty", .bytes = "", .says = "empty"},
      {.name = "garbage", .bytes = "hello, this is no recording at all", .says = "KELMAREC"},
      {.name = "magic cut", .bytes = "KELMA", .says = "KELMAREC"},
      {.name = "header cut", .bytes = EncodeHeader().substr(0, 12), .says = "header"},
      {.name = "other version", .bytes = otherVersion, .says = "version 4"},
      {.name = "other header size", .bytes = otherHeaderSize, .says = "40 bytes"},
  };
  for (const Case& c : cases) {
    const ReadResult read = ReadRecording(c.bytes);
    EXPECT_EQ(read.status, ReadStatus::Unreadable) << c.name;
    EXPECT_TRUE(read.records.empty()) << c.name;
    EXPECT_NE(read.message.find(c.says), std::string::npos) << c.name << ": " << read.message;
  }
}

TEST(RecordingFormat, AHeaderAloneIsACompleteEmptyRecording) {
  const ReadResult read = ReadRecording(EncodeHeader());
  EXPECT_EQ(read.status, ReadStatus::Complete);
  EXPECT_TRUE(read.records.empty());
}

TEST(RecordingFormat, Crc32MatchesTheKnownCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const unsigned char*>(text), 9), 0xCBF43926U);
}

}  // namespace
}  // namespace KELMASDK::recording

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

TEST(RecordingFormat, Version1FilesAreStillRead) {
  // A version 1 file: the same header with version 1, records without a cueing block.
  std::string bytes = Recording({Sample(0, 1'000, "key;"), Sample(1, 2'000)});
  bytes[8] = 1;
  const ReadResult read = ReadRecording(bytes);
  ASSERT_EQ(read.status, ReadStatus::Complete) << read.message;
  EXPECT_EQ(read.version, 1U);
  ASSERT_EQ(read.records.size(), 2U);
  EXPECT_STREQ(read.records[0].packet.commandData, "key;");
  // In version 1 no record has a cueing block: one that claims it is damaged.
  Record cued = Sample(2, 3'000);
  cued.flags = kFlagCueing;
  EncodeRecord(cued, bytes);
  const ReadResult cut = ReadRecording(bytes);
  EXPECT_EQ(cut.status, ReadStatus::CutShort);
  EXPECT_EQ(cut.records.size(), 2U);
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
  otherVersion[8] = 3;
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
      {.name = "other version", .bytes = otherVersion, .says = "version 3"},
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

// The public recording reader: records one at a time with every field, versions 1 to 3, a cut
// or damaged tail, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelma.h"
#include "recording/recording_format.h"
#include "test_support/private_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace KELMASDK::recording {
namespace {

Record Sample(uint32_t sequence, uint16_t flags, const char* commands) {
  Record record;
  record.sequence = sequence;
  record.timeNs = 1'000'000 + 5'000'000LL * sequence;
  record.flags = flags;
  record.packet.axis1 = 0.25F;
  record.packet.roll = -0.5F + 0.001F * static_cast<float>(sequence);
  record.packet.commandCount = 1;
  record.packet.commandStride = 16;
  std::strncpy(record.packet.commandData, commands, sizeof(record.packet.commandData) - 1);
  for (int i = 0; i < 6; ++i) {
    record.targets[i] = 0.1F * static_cast<float>(i + 1);
  }
  if ((flags & kFlagCueing) != 0) {
    for (int i = 0; i < 8; ++i) {
      record.telemetry[i] = 0.5F * static_cast<float>(i) + static_cast<float>(sequence);
    }
    for (int i = 0; i < 6; ++i) {
      record.cueingPose[i] = -0.01F * static_cast<float>(i + 1);
    }
  }
  if ((flags & kFlagProfile) != 0) {
    record.profile = 0xC0FFEE00U + sequence;
  }
  return record;
}

std::string Bytes(const std::vector<Record>& records, uint16_t version = kVersion) {
  std::string bytes = EncodeHeader();
  bytes[8] = static_cast<char>(version);
  for (const Record& record : records) {
    EncodeRecord(record, bytes);
  }
  return bytes;
}

class RecordingReader : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (std::filesystem::path(folder_.path()) / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Every record up to the end, and the end's answer.
  static std::vector<kelma_record> ReadAll(kelma_recording* reader, int& end) {
    std::vector<kelma_record> records;
    kelma_record record{};
    record.size = sizeof(record);
    while ((end = kelma_recording_read(reader, &record)) == 1) {
      records.push_back(record);
    }
    return records;
  }

  test_support::PrivateFolder folder_{"kelma-reader"};
};

void ExpectSame(const kelma_record& got, const Record& want) {
  EXPECT_EQ(got.sequence, want.sequence);
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(got.timeNs, want.timeNs);
  EXPECT_EQ(got.profile, want.profile);
  EXPECT_EQ(std::memcmp(&got.packet, &want.packet, sizeof(got.packet)), 0) << want.sequence;
  EXPECT_EQ(std::memcmp(got.targets, want.targets, sizeof(got.targets)), 0);
  EXPECT_EQ(std::memcmp(got.telemetry, want.telemetry, sizeof(got.telemetry)), 0);
  EXPECT_EQ(std::memcmp(got.cueingPose, want.cueingPose, sizeof(got.cueingPose)), 0);
}

// Versions 1 to 3, each with the blocks its records may hold; enough records (some with the
// whole command data) that the reader's buffer is refilled many times.
TEST_F(RecordingReader, GivesEveryRecordOfEveryVersionWithEveryField) {
  struct Case {
    uint16_t version;
    uint16_t flags;
  };
  const Case cases[] = {{1, kFlagAxisProcessing | kFlagOriginMode},
                        {2, kFlagAxisProcessing | kFlagCueing},
                        {3, kFlagCueing | kFlagProfile | kFlagParked},
                        {3, kFlagLANMode | kFlagGentleResume}};
  std::string longCommands(255, 'k');
  for (const Case& c : cases) {
    std::vector<Record> written;
    for (uint32_t i = 0; i < 3000; ++i) {
      written.push_back(Sample(i, c.flags, i % 7 == 0 ? longCommands.c_str() : "v;"));
    }
    const std::string path =
        Write("v" + std::to_string(c.version) + ".krec", Bytes(written, c.version));
    char error[128] = "untouched";
    kelma_recording* reader = kelma_recording_open(path.c_str(), error, sizeof(error));
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_STREQ(error, "");
    EXPECT_EQ(kelma_recording_version(reader), c.version);
    for (int pass = 0; pass < 2; ++pass) {
      int end = -1;
      const std::vector<kelma_record> read = ReadAll(reader, end);
      EXPECT_EQ(end, KELMA_RECORDING_END);
      EXPECT_STREQ(kelma_recording_message(reader), "");
      ASSERT_EQ(read.size(), written.size()) << "version " << c.version << " pass " << pass;
      for (std::size_t i = 0; i < read.size(); ++i) {
        ExpectSame(read[i], written[i]);
      }
      EXPECT_EQ(kelma_recording_rewind(reader), 0);
    }
    kelma_recording_close(reader);
  }
}

// A file cut inside a record, or with a damaged record, gives the whole records before it and
// then says where the tail was left off, on every later call too.
TEST_F(RecordingReader, ReportsACutOrDamagedTailAfterTheWholeRecords) {
  std::vector<Record> written;
  for (uint32_t i = 0; i < 40; ++i) {
    written.push_back(Sample(i, kFlagAxisProcessing, "v;"));
  }
  const std::string whole = Bytes(written);
  std::string damaged = whole;
  damaged[kHeaderSize + 30 * (kRecordFixedSize + 2) + 20] ^= 0x40;
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t records;
    const char* says;
  };
  const Case cases[] = {
      {"cut", whole.substr(0, whole.size() - 7), 39, "the file ends inside a record at record 39"},
      {"one-byte", whole.substr(0, kHeaderSize + 1), 0,
       "the file ends inside a record at record 0"},
      {"damaged", damaged, 30, "a damaged record at record 30"},
  };
  for (const Case& c : cases) {
    kelma_recording* reader = kelma_recording_open(Write(c.name, c.bytes).c_str(), nullptr, 0);
    ASSERT_NE(reader, nullptr) << c.name;
    int end = -1;
    EXPECT_EQ(ReadAll(reader, end).size(), c.records) << c.name;
    EXPECT_EQ(end, KELMA_RECORDING_CUT) << c.name;
    EXPECT_NE(std::string(kelma_recording_message(reader)).find(c.says), std::string::npos)
        << c.name << ": " << kelma_recording_message(reader);
    kelma_record record{};
    record.size = sizeof(record);
    EXPECT_EQ(kelma_recording_read(reader, &record), KELMA_RECORDING_CUT) << c.name;
    kelma_recording_close(reader);
  }
}

TEST_F(RecordingReader, RefusesWhatIsNoRecordingWithTheReason) {
  std::string unknown = Bytes({});
  unknown[8] = 9;
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"empty", "", "the file is empty"},
      {"text", "hello, world", "not a kelma recording"},
      {"short-header", "KELMAREC\x03", "the header is cut short"},
      {"version", unknown, "recording format version 9 is not known here"},
  };
  for (const Case& c : cases) {
    char error[256] = {};
    EXPECT_EQ(kelma_recording_open(Write(c.name, c.bytes).c_str(), error, sizeof(error)), nullptr);
    EXPECT_NE(std::string(error).find(c.says), std::string::npos) << c.name << ": " << error;
  }
  char error[256] = {};
  const std::string missing = (std::filesystem::path(folder_.path()) / "missing.krec").string();
  EXPECT_EQ(kelma_recording_open(missing.c_str(), error, sizeof(error)), nullptr);
  EXPECT_EQ(std::string(error).rfind("cannot open " + missing + ": ", 0), 0U) << error;
  EXPECT_EQ(kelma_recording_open(folder_.path().c_str(), error, sizeof(error)), nullptr);
  EXPECT_NE(std::string(error).find("not a regular file"), std::string::npos) << error;
  // The reason is cut to the buffer, with its zero.
  char tiny[8];
  std::memset(tiny, 'x', sizeof(tiny));
  EXPECT_EQ(kelma_recording_open(missing.c_str(), tiny, sizeof(tiny)), nullptr);
  EXPECT_STREQ(tiny, "cannot ");
  EXPECT_EQ(kelma_recording_open(nullptr, error, sizeof(error)), nullptr);
  EXPECT_EQ(kelma_recording_open(missing.c_str(), nullptr, 100), nullptr);
}

#ifndef _WIN32
// A FIFO would make a blocking open wait for a writer for ever.
TEST_F(RecordingReader, RefusesAFifoWithoutWaiting) {
  const std::string fifo = (std::filesystem::path(folder_.path()) / "fifo.krec").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  char error[256] = {};
  EXPECT_EQ(kelma_recording_open(fifo.c_str(), error, sizeof(error)), nullptr);
  EXPECT_NE(std::string(error).find("not a regular file"), std::string::npos) << error;
}
#endif

TEST_F(RecordingReader, NullReadersAndWrongSizesAreRefused) {
  const std::string path = Write("one.krec", Bytes({Sample(0, 0, "")}));
  kelma_recording* reader = kelma_recording_open(path.c_str(), nullptr, 0);
  ASSERT_NE(reader, nullptr);
  kelma_record record{};
  for (const uint32_t size :
       {0U, static_cast<uint32_t>(sizeof(record) - 4), static_cast<uint32_t>(sizeof(record) + 4)}) {
    record.size = size;
    EXPECT_EQ(kelma_recording_read(reader, &record), -1) << size;
  }
  EXPECT_EQ(kelma_recording_read(reader, nullptr), -1);
  record.size = sizeof(record);
  // The refusals took nothing: the one record is still there.
  EXPECT_EQ(kelma_recording_read(reader, &record), 1);
  EXPECT_EQ(kelma_recording_read(reader, &record), KELMA_RECORDING_END);
  kelma_recording_close(reader);
  EXPECT_EQ(kelma_recording_read(nullptr, &record), -1);
  EXPECT_EQ(kelma_recording_version(nullptr), -1);
  EXPECT_EQ(kelma_recording_rewind(nullptr), -1);
  EXPECT_STREQ(kelma_recording_message(nullptr), "");
  kelma_recording_close(nullptr);
}

}  // namespace
}  // namespace KELMASDK::recording

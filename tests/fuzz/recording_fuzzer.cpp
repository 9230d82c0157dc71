// libFuzzer target for the recording reader: any bytes give a clear result and no crash, and
// the records it accepts come back the same when written and read again. kelmactl's times from
// the records it accepts never overflow, whatever the clock values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "recording/recording_format.h"
#include "recording_file.h"

namespace {

using namespace KELMASDK::recording;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ReadResult read = ReadRecording(bytes);
  if (read.status == ReadStatus::Unreadable) {
    Check(read.records.empty() && !read.message.empty());
    return 0;
  }
  Check(read.usedBytes <= size && read.usedBytes >= kHeaderSize);
  Check((read.status == ReadStatus::Complete) == (read.usedBytes == size));
  Check(read.status == ReadStatus::Complete || !read.message.empty());
  std::string again = EncodeHeader();
  for (const Record& record : read.records) {
    EncodeRecord(record, again);
  }
  const ReadResult reread = ReadRecording(again);
  // kelmactl's times over the same records, as the public reader gives them.
  std::vector<kelma_record> publicRecords(read.records.size());
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    publicRecords[i].timeNs = read.records[i].timeNs;
  }
  Check(reread.status == ReadStatus::Complete);
  Check(reread.records.size() == read.records.size());
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    const Record& a = read.records[i];
    const Record& b = reread.records[i];
    Check(a.sequence == i && b.sequence == i && a.flags == b.flags && a.timeNs == b.timeNs);
    Check(std::memcmp(&a.packet, &b.packet, sizeof(a.packet)) == 0);
    Check(std::memcmp(a.targets, b.targets, sizeof(a.targets)) == 0);
    Check(std::memcmp(a.telemetry, b.telemetry, sizeof(a.telemetry)) == 0);
    Check(std::memcmp(a.cueingPose, b.cueingPose, sizeof(a.cueingPose)) == 0);
    Check(a.profile == b.profile && ((a.flags & kFlagProfile) != 0 || a.profile == 0));
    Check(kelmactl::NsSinceStart(publicRecords, i) >=
          (i > 0 ? kelmactl::NsSinceStart(publicRecords, i - 1) : 0));
    Check(kelmactl::SecondsSinceStart(publicRecords, i) >= 0.0);
    for (const double speed : {1e-300, 0.5, 1.0, 16.0}) {
      Check(kelmactl::ReplayDueNs(a.timeNs, publicRecords, i, speed) >= a.timeNs);
    }
  }
  return 0;
}

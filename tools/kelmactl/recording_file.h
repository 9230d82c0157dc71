// Reading a recording for replay, plot and export, through the library's public reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelma.h"

namespace kelmactl {

using Record = kelma_record;

// A recording read one record at a time (plot and export hold no more than a record).
class RecordingFile {
 public:
  // Throws Failure when the file cannot be opened or is no recording.
  explicit RecordingFile(const std::string& path);
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // The next whole record; false after the last. A cut or damaged tail ends the records with a
  // warning on standard error (once). Throws Failure when the file holds no whole record.
  bool Next(Record& record);
  // Back to the first record.
  void Rewind();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  kelma_recording* reader_ = nullptr;
  bool warned_ = false;
  std::size_t read_ = 0;  // records of this pass
};

// Nanoseconds from `first` to `time`: exact for any two times a file can hold (the reader lets
// no time go back; a time before the first counts as 0).
uint64_t NsBetween(int64_t first, int64_t time);
// Nanoseconds from the first record: exact for any two times a file can hold.
uint64_t NsSinceStart(const std::vector<Record>& records, std::size_t i);
// Seconds from the first record.
double SecondsSinceStart(const std::vector<Record>& records, std::size_t i);
// When a replay begun at `startNs` at `speed` times the recorded pace (above 0) is to send the
// record `offsetNs` after the first; the clock's last value when that lies beyond it.
int64_t ReplayDueNs(int64_t startNs, uint64_t offsetNs, double speed);
int64_t ReplayDueNs(int64_t startNs, const std::vector<Record>& records, std::size_t i,
                    double speed);

}  // namespace kelmactl

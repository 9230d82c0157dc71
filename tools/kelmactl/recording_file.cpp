#include "recording_file.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "cli.h"
#include "console.h"

namespace kelmactl {

RecordingFile::RecordingFile(const std::string& path) : path_(path) {
  char error[512] = {};
  reader_ = kelma_recording_open(path.c_str(), error, sizeof(error));
  if (reader_ == nullptr) {
    const std::string why = error;
    // The library's reason for an open that failed begins with "cannot open PATH".
    throw Failure(why.rfind("cannot open ", 0) == 0 ? why : path + ": " + why);
  }
}

RecordingFile::~RecordingFile() { kelma_recording_close(reader_); }

bool RecordingFile::Next(Record& record) {
  record.size = sizeof(record);
  const int got = kelma_recording_read(reader_, &record);
  if (got == 1) {
    ++read_;
    return true;
  }
  if (got < 0) {
    throw Failure("cannot read " + path_);
  }
  const bool cut = got == KELMA_RECORDING_CUT;
  if (read_ == 0) {
    throw Failure(path_ + ": the recording holds no record" +
                  (cut ? " (" + std::string(kelma_recording_message(reader_)) + ")" : ""));
  }
  if (cut && !warned_) {
    std::cerr << "kelmactl: warning: " << path_ << ": " << kelma_recording_message(reader_) << "\n";
    warned_ = true;
  }
  return false;
}

void RecordingFile::Rewind() {
  if (kelma_recording_rewind(reader_) != 0) {
    throw Failure("cannot read " + path_ + " again");
  }
  read_ = 0;
}

uint64_t NsBetween(int64_t first, int64_t time) {
  // Two times of a file may lie up to 2^64 - 1 ns apart: the difference is taken unsigned.
  return time > first ? static_cast<uint64_t>(time) - static_cast<uint64_t>(first) : 0;
}

uint64_t NsSinceStart(const std::vector<Record>& records, std::size_t i) {
  return NsBetween(records.front().timeNs, records[i].timeNs);
}

double SecondsSinceStart(const std::vector<Record>& records, std::size_t i) {
  return static_cast<double>(NsSinceStart(records, i)) / 1e9;
}

int64_t ReplayDueNs(int64_t startNs, uint64_t offsetNs, double speed) {
  constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
  const double offset = static_cast<double>(offsetNs) / speed;
  // Below 2^63 with room for the rounding of the conversion.
  if (!(offset < 9.2e18)) {
    return kLast;
  }
  const auto whole = static_cast<int64_t>(offset);
  return startNs > 0 && whole > kLast - startNs ? kLast : startNs + whole;
}

int64_t ReplayDueNs(int64_t startNs, const std::vector<Record>& records, std::size_t i,
                    double speed) {
  return ReplayDueNs(startNs, NsSinceStart(records, i), speed);
}

}  // namespace kelmactl

#include "recording_file.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>

#include "cli.h"
#include "console.h"

namespace kelmactl {

using KELMASDK::recording::ReadRecording;
using KELMASDK::recording::ReadResult;
using KELMASDK::recording::ReadStatus;
using KELMASDK::recording::Record;

std::vector<Record> LoadRecording(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) {
    throw Failure("cannot open " + path);
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw Failure("cannot read " + path);
  }
  ReadResult read = ReadRecording(bytes);
  if (read.status == ReadStatus::Unreadable) {
    throw Failure(path + ": " + read.message);
  }
  if (read.records.empty()) {
    throw Failure(path + ": the recording holds no record" +
                  (read.status == ReadStatus::CutShort ? " (" + read.message + ")" : ""));
  }
  if (read.status == ReadStatus::CutShort) {
    std::cerr << "kelmactl: warning: " << path << ": " << read.message << "\n";
  }
  return std::move(read.records);
}

uint64_t NsSinceStart(const std::vector<Record>& records, std::size_t i) {
  const int64_t from = records.front().timeNs;
  const int64_t to = records[i].timeNs;
  // Two times of a file may lie up to 2^64 - 1 ns apart: the difference is taken unsigned.
  return to > from ? static_cast<uint64_t>(to) - static_cast<uint64_t>(from) : 0;
}

double SecondsSinceStart(const std::vector<Record>& records, std::size_t i) {
  return static_cast<double>(NsSinceStart(records, i)) / 1e9;
}

int64_t ReplayDueNs(int64_t startNs, const std::vector<Record>& records, std::size_t i,
                    double speed) {
  constexpr int64_t kLast = std::numeric_limits<int64_t>::max();
  const double offset = static_cast<double>(NsSinceStart(records, i)) / speed;
  // Below 2^63 with room for the rounding of the conversion.
  if (!(offset < 9.2e18)) {
    return kLast;
  }
  const auto whole = static_cast<int64_t>(offset);
  return startNs > 0 && whole > kLast - startNs ? kLast : startNs + whole;
}

}  // namespace kelmactl

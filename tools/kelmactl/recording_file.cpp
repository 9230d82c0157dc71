#include "recording_file.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "cli.h"

namespace kelmactl {

using KELMASDK::recording::ReadRecording;
using KELMASDK::recording::ReadResult;
using KELMASDK::recording::ReadStatus;
using KELMASDK::recording::Record;

std::vector<Record> LoadRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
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

double SecondsSinceStart(const std::vector<Record>& records, std::size_t i) {
  return static_cast<double>(records[i].timeNs - records.front().timeNs) / 1e9;
}

}  // namespace kelmactl

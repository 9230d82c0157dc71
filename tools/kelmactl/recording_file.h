// Loading a recording for replay, plot and export.
#pragma once

#include <string>
#include <vector>

#include "recording/recording_format.h"

namespace kelmactl {

// The whole records of the file. A file cut short or damaged at its end gives the records
// before the cut, with a warning on standard error. Throws Failure when the file cannot be
// read, is no recording, or holds no record.
std::vector<KELMASDK::recording::Record> LoadRecording(const std::string& path);

// Seconds from the first record.
double SecondsSinceStart(const std::vector<KELMASDK::recording::Record>& records, std::size_t i);

}  // namespace kelmactl

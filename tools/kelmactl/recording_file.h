// Loading a recording for replay, plot and export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording_format.h"

namespace kelmactl {

// The whole records of the file. A file cut short or damaged at its end gives the records
// before the cut, with a warning on standard error. Throws Failure when the file cannot be
// read, is no recording, or holds no record.
std::vector<KELMASDK::recording::Record> LoadRecording(const std::string& path);

// Nanoseconds from the first record: exact for any two times a file can hold (the reader lets no
// time go back; a record before the first one counts as 0).
uint64_t NsSinceStart(const std::vector<KELMASDK::recording::Record>& records, std::size_t i);
// Seconds from the first record.
double SecondsSinceStart(const std::vector<KELMASDK::recording::Record>& records, std::size_t i);
// When a replay begun at `startNs` at `speed` times the recorded pace (above 0) is to send
// record i; the clock's last value when that lies beyond it.
int64_t ReplayDueNs(int64_t startNs, const std::vector<KELMASDK::recording::Record>& records,
                    std::size_t i, double speed);

}  // namespace kelmactl

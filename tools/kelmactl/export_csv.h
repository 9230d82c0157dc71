// The recording as CSV: a header line, then one line per record.
#pragma once

#include <ostream>
#include <vector>

#include "recording/recording_format.h"

namespace kelmactl {

void WriteCsv(const std::vector<KELMASDK::recording::Record>& records, std::ostream& out);

}  // namespace kelmactl

// The recording as CSV: a header line, then one line per record.
#pragma once

#include <ostream>

#include "recording_file.h"

namespace kelmactl {

// Reads the file twice: once for the columns it needs, once for the lines.
void WriteCsv(RecordingFile& file, std::ostream& out);

}  // namespace kelmactl

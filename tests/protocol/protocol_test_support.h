// Shared pieces of the protocol tests: the backlog as a list of entries.
#pragma once

#include <string>
#include <vector>

#include "kelma.h"

namespace KELMASDK::testing {

// The backlog entries, in order; each entry ends in a line feed in the joined text.
inline std::vector<std::string> BacklogLines() {
  const std::string text(Debug::GetBackLog(), Debug::GetBackLogSize());
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace KELMASDK::testing

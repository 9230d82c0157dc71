// The diagnostic backlog as the tests read it: whole text, entries, order and counts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "kelma.h"

namespace KELMASDK::test_support {

// Through the flat functions, which every build of the library exports, the DLL's included.
// The size comes from a snapshot of its own, so a message logged between the two calls (the
// update thread logs at any time) would make it overrun the text read. Between clears the
// backlog only grows: equal sizes before and after the read are the size of the text read.
inline std::string BacklogText() {
  for (;;) {
    const unsigned int before = kelmaGetBackLogSize();
    const char* text = kelmaGetBackLog();
    const unsigned int after = kelmaGetBackLogSize();
    if (before == after) {
      return std::string(text, after);
    }
  }
}

// The backlog entries, in order; each entry ends in a line feed in the joined text.
inline std::vector<std::string> BacklogLines() {
  const std::string text = BacklogText();
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return lines;
}

// True when `wanted` occur in `lines` in this order (other lines may stand between them).
inline bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) {
      return false;
    }
    ++at;
  }
  return true;
}

// True when `wanted` occur in `lines` one right after the other.
inline bool Consecutive(const std::vector<std::string>& lines,
                        const std::vector<std::string>& wanted) {
  return std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()) != lines.end();
}

// How often the entry `line` is in the backlog.
inline std::size_t BacklogCount(const std::string& line) {
  const std::vector<std::string> lines = BacklogLines();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace KELMASDK::test_support

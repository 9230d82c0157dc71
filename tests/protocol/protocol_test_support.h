// Shared pieces of the protocol tests: the start-up's log texts and the backlog as a list of
// entries.
#pragma once

#include <string>
#include <vector>

#include "kelma.h"

namespace KELMASDK::testing {

// The start-up's log texts.
inline constexpr const char* kConnected = "Successfully connected to the KELMA.";
inline constexpr const char* kStart = "Start operation of the KELMA.";
inline constexpr const char* kRtoBegun = "KELMA's return to origin has begun.";
inline constexpr const char* kReady = "The KELMA is now ready to go.";
inline constexpr const char* kRestart = "Restart the KELMA due to the startup error.";
inline constexpr const char* kFailed = "The KELMA failed to return to its origin.";
inline constexpr const char* kNoResponse = "No response from the KELMA. Please reboot the KELMA.";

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

// Shared pieces of the protocol tests: the start-up's log texts and the backlog as a list of
// entries (both from the test-support library).
#pragma once

#include "test_support/backlog.h"
#include "test_support/log_texts.h"

namespace KELMASDK::testing {

// The start-up's log texts.
inline constexpr const char* kConnected = test_support::kConnectedText;
inline constexpr const char* kStart = test_support::kStartText;
inline constexpr const char* kRtoBegun = test_support::kRtoBegunText;
inline constexpr const char* kReady = test_support::kReadyText;
inline constexpr const char* kRestart = test_support::kRestartText;
inline constexpr const char* kFailed = test_support::kFailedText;
inline constexpr const char* kNoResponse = test_support::kNoResponseText;

using test_support::BacklogLines;

}  // namespace KELMASDK::testing

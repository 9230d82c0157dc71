// Shared pieces of the protocol tests: the start-up's log texts and the backlog as a list of
// entries (from the test-support library).
#pragma once

#include "test_support/backlog.h"

namespace KELMASDK::testing {

// The start-up's log texts.
inline constexpr const char* kConnected = "Successfully connected to the KELMA.";
inline constexpr const char* kStart = "Start operation of the KELMA.";
inline constexpr const char* kRtoBegun = "KELMA's return to origin has begun.";
inline constexpr const char* kReady = "The KELMA is now ready to go.";
inline constexpr const char* kRestart = "Restart the KELMA due to the startup error.";
inline constexpr const char* kFailed = "The KELMA failed to return to its origin.";
inline constexpr const char* kNoResponse = "No response from the KELMA. Please reboot the KELMA.";

using test_support::BacklogLines;

}  // namespace KELMASDK::testing

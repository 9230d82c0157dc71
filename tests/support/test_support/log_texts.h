// The library's own log texts that the tests expect, each written once (the Wine tests use them
// too: nothing here needs more than the public header).
#pragma once

namespace KELMASDK::test_support {

inline constexpr const char* kThreadStartedText = "KELMA thread has been started.";
inline constexpr const char* kThreadEndedText = "KELMA thread has ended.";
inline constexpr const char* kLinkLostText = "Communication with KELMA has been lost.";
inline constexpr const char* kParkedText =
    "The host has stopped sending motion; the KELMA is parked.";
inline constexpr const char* kResumedText = "Motion has resumed.";
inline constexpr const char* kReconnectingText = "Reconnecting to the KELMA.";

}  // namespace KELMASDK::test_support

// The library's own log texts that the tests expect, each written once (the Wine tests use them
// too: nothing here needs more than the public header).
#pragma once

namespace KELMASDK::test_support {

// The start-up.
inline constexpr const char* kConnectedText = "Successfully connected to the KELMA.";
inline constexpr const char* kStartText = "Start operation of the KELMA.";
inline constexpr const char* kRtoBegunText = "KELMA's return to origin has begun.";
inline constexpr const char* kReadyText = "The KELMA is now ready to go.";
inline constexpr const char* kRestartText = "Restart the KELMA due to the startup error.";
inline constexpr const char* kFailedText = "The KELMA failed to return to its origin.";
inline constexpr const char* kNoResponseText =
    "No response from the KELMA. Please reboot the KELMA.";

// The update thread.
inline constexpr const char* kThreadStartedText = "KELMA thread has been started.";
inline constexpr const char* kThreadEndedText = "KELMA thread has ended.";
inline constexpr const char* kLinkLostText = "Communication with KELMA has been lost.";
inline constexpr const char* kParkedText =
    "The host has stopped sending motion; the KELMA is parked.";
inline constexpr const char* kResumedText = "Motion has resumed.";
inline constexpr const char* kReconnectingText = "Reconnecting to the KELMA.";

}  // namespace KELMASDK::test_support

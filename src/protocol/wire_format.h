// The controller's wire format: value encoding, command texts and status lines. Pure text work,
// no link and no state, so that every byte sequence can be tried on it directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KELMASDK {

// Start-up commands and replies.
inline constexpr std::string_view kCommandUsb = "usb;";
inline constexpr std::string_view kCommandVersion = "v;";
inline constexpr std::string_view kCommandStart = "c;";
inline constexpr std::string_view kCommandSerialNumber = "key;";

// Reply time-outs, per byte, in milliseconds. The start step and the serial number may take the
// controller long (its return to origin comes first); every other reply comes quickly.
inline constexpr uint32_t kReplyTimeoutMs = 500;
inline constexpr uint32_t kLongReplyTimeoutMs = 15000;

// The time-out for the reply to a command.
constexpr uint32_t ReplyTimeoutMsFor(std::string_view command) noexcept {
  return command == kCommandStart || command == kCommandSerialNumber ? kLongReplyTimeoutMs
                                                                     : kReplyTimeoutMs;
}

// The identification lines that answer "d;" are in the table of controller models.

inline constexpr std::string_view kReplyRtoStart = "KELMA-RTO-START";
inline constexpr std::string_view kReplyReady = "KELMA-READY";
inline constexpr std::string_view kReplyErrorReset = "KELMA-ERROR-RESET";
inline constexpr std::string_view kReplyEcanError = "ECAN-ERROR";
inline constexpr std::string_view kReplyLocked = "KELMA-LOCKED";

// Replies met while reading status.
inline constexpr std::string_view kReplyButton = "KELMA-BUTTON";
inline constexpr std::string_view kReplyLockOk = "KELMA-LOCK-OK";
inline constexpr std::string_view kReplyUnlockOk = "KELMA-UNLOCK-OK";
inline constexpr std::string_view kReplyUnlocked = "KELMA-UNLOCKED";
inline constexpr std::string_view kStatusPrefix = "KELMA-STATUS-";
inline constexpr std::string_view kExt4Marker = "-EXT4-";

// Status codes: 0 the actuators have shut down; 15 and 63 they are ready; any other stopped.
inline constexpr int32_t kStatusCodeShutDown = 0;
constexpr bool IsReadyStatusCode(int32_t code) noexcept { return code == 15 || code == 63; }

// Widths of the two decimal fields of a status line.
inline constexpr std::size_t kStatusCodeWidth = 2;
inline constexpr std::size_t kExt4Width = 4;

// Two upper-case hex digits of round(x * 255) for x in 0..1. Any other float, NaN and the
// infinities included, gives two digits without undefined behaviour.
std::string EncodeByte(float x);

// "p" + four / six encoded values + ";".
std::string PositionCommand4(float a1, float a2, float a3, float a4);
std::string PositionCommand6(float a1, float a2, float a3, float a4, float a5, float a6);

// Actuator targets axis1 to axis6 of a packet; a model uses as many as it has actuators.
using ActuatorTargets = std::array<float, 6>;
// The position commands of the first four / all six targets.
std::string FourAxisPositionCommand(const ActuatorTargets& targets);
std::string SixAxisPositionCommand(const ActuatorTargets& targets);
// "a" + speed + acceleration + "FFFF;".
std::string SpeedAccelCommand(float speed, float accel);

// A decimal number as text-to-integer conversion reads it: leading white space, an optional
// sign, digits up to the first non-digit; no digits read 0. The field is at most as wide as
// its caller cut it (four characters at most), so the value cannot overflow.
int32_t ReadDecimalField(std::string_view field) noexcept;

struct StatusLine {
  int32_t code = 0;
  // Present when the line carries "-EXT4-".
  std::optional<int16_t> ext4;
};

bool IsStatusLine(std::string_view line) noexcept;
// The fields of a line for which IsStatusLine holds.
StatusLine ParseStatusLine(std::string_view line) noexcept;

// What a line read while waiting for status means.
enum class StatusReply {
  TimeOut,   // logged; ShutDown; done, false
  Button,    // logged; read on
  Lock,      // lock or unlock confirmation, or locked: logged; Stopped; read on
  Unlocked,  // unlocked or ECAN error: logged; Running; done, true
  Status,    // the status line: not logged; state by its code
  Unknown,   // logged; ShutDown; done, false
};

StatusReply ClassifyStatusReply(std::string_view line) noexcept;

}  // namespace KELMASDK

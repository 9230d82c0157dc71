#include "protocol/wire_format.h"

#include "protocol/bridge.h"

namespace KELMASDK {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendEncoded(std::string& out, float x) {
  // Two statements, so that no compiler fuses them into one rounding.
  const float scaled = x * 255.0F;
  const float sum = scaled + 0.5F;
  // Converting a float outside the int32 range is undefined; such sums, and NaN, give INT32_MIN.
  int32_t whole = INT32_MIN;
  if (sum >= -2147483648.0F && sum < 2147483648.0F) {
    whole = static_cast<int32_t>(sum);
  }
  const auto byte = static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xFFU);
  out.push_back(kHexDigits[byte >> 4U]);
  out.push_back(kHexDigits[byte & 0x0FU]);
}

bool IsSpace(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::string EncodeByte(float x) {
  std::string out;
  AppendEncoded(out, x);
  return out;
}

std::string PositionCommand4(float a1, float a2, float a3, float a4) {
  std::string out;
  out.reserve(10);
  out.push_back('p');
  for (const float value : {a1, a2, a3, a4}) {
    AppendEncoded(out, value);
  }
  out.push_back(';');
  return out;
}

std::string PositionCommand6(float a1, float a2, float a3, float a4, float a5, float a6) {
  std::string out;
  out.reserve(14);
  out.push_back('p');
  for (const float value : {a1, a2, a3, a4, a5, a6}) {
    AppendEncoded(out, value);
  }
  out.push_back(';');
  return out;
}

std::string FourAxisPositionCommand(const ActuatorTargets& t) {
  return PositionCommand4(t[0], t[1], t[2], t[3]);
}

std::string SixAxisPositionCommand(const ActuatorTargets& t) {
  return PositionCommand6(t[0], t[1], t[2], t[3], t[4], t[5]);
}

std::string SpeedAccelCommand(float speed, float accel) {
  std::string out;
  out.reserve(10);
  out.push_back('a');
  AppendEncoded(out, speed);
  AppendEncoded(out, accel);
  // The third and fourth pairs are always 1.0.
  out.append("FFFF;");
  return out;
}

int32_t ReadDecimalField(std::string_view field) noexcept {
  std::size_t i = 0;
  while (i < field.size() && IsSpace(static_cast<unsigned char>(field[i]))) {
    ++i;
  }
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  // The fields are at most four characters wide; the guard keeps the sum in range for any
  // caller all the same.
  int32_t value = 0;
  for (; i < field.size() && IsDigit(static_cast<unsigned char>(field[i])) && value < 100000000;
       ++i) {
    value = value * 10 + (field[i] - '0');
  }
  return negative ? -value : value;
}

bool IsStatusLine(std::string_view line) noexcept { return line.starts_with(kStatusPrefix); }

StatusLine ParseStatusLine(std::string_view line) noexcept {
  StatusLine result;
  if (line.size() > kStatusPrefix.size()) {
    result.code = ReadDecimalField(line.substr(kStatusPrefix.size(), kStatusCodeWidth));
  }
  if (const std::size_t marker = line.find(kExt4Marker); marker != std::string_view::npos) {
    // Four characters read at most -9999..9999, which always fits.
    result.ext4 = static_cast<int16_t>(
        ReadDecimalField(line.substr(marker + kExt4Marker.size(), kExt4Width)));
  }
  return result;
}

StatusReply ClassifyStatusReply(std::string_view line) noexcept {
  if (line == kReplyTimeOut) {
    return StatusReply::TimeOut;
  }
  if (line == kReplyButton) {
    return StatusReply::Button;
  }
  if (line == kReplyLockOk || line == kReplyLocked || line == kReplyUnlockOk) {
    return StatusReply::Lock;
  }
  if (line == kReplyUnlocked || line == kReplyEcanError) {
    return StatusReply::Unlocked;
  }
  if (IsStatusLine(line)) {
    return StatusReply::Status;
  }
  return StatusReply::Unknown;
}

}  // namespace KELMASDK

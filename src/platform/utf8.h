// UTF-8 to and from wide-character text (UTF-16 on Windows, for the system's calls in win32/),
// and to and from bytes that stand one each for U+0000 to U+00FF (the remembered-port file).
// Above platform/ every text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KELMASDK::platform {

// Bytes that are not UTF-8 travel as U+DC80 to U+DCFF, so that a POSIX path read from the
// system comes back byte for byte.
inline constexpr char32_t kEscapedByteBase = 0xDC00;

// wchar_t holds UTF-16 on Windows and UTF-32 elsewhere; an unpaired surrogate or a value
// outside Unicode becomes U+FFFD.
inline std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 4) {
      if (c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF) {
        out.push_back(static_cast<char>(c - kEscapedByteBase));
        continue;
      }
    }
    if constexpr (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
        const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// UTF-8 to wide text: UTF-16 on Windows (a character beyond U+FFFF as its surrogate pair),
// UTF-32 elsewhere.
inline std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (valid && length > 1 && (c < smallest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) {
      valid = false;
    }
    if (!valid) {
      out.push_back(static_cast<wchar_t>(kEscapedByteBase + lead));
      ++i;
      continue;
    }
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0x10000) {
        out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        i += length;
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(c));
    i += length;
  }
  return out;
}

// Every byte one character, U+0000 to U+00FF, as UTF-8.
inline std::string BytesToUtf8(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (const char byte : bytes) {
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  }
  return ToUtf8(wide);
}

// The UTF-8 text as one byte per character; none when a character is beyond U+00FF (a byte that
// is not UTF-8 counts as such).
inline std::optional<std::string> Utf8ToBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const wchar_t c : FromUtf8(text)) {
    if (static_cast<unsigned long>(c) > 0xFF) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}

}  // namespace KELMASDK::platform

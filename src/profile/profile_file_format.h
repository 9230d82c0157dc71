// The profile file: JSON text to a checked Profile, and a Profile to JSON text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile.h"

namespace KELMASDK::profile {

// The most bytes a profile file may hold; a longer one is refused unread.
inline constexpr std::size_t kMaxProfileBytes = 64 * 1024;
// The deepest nesting of objects and arrays that is read (the file itself needs 3).
inline constexpr std::size_t kMaxProfileDepth = 16;

struct UnknownKey {
  std::string key;  // dotted, e.g. "inputs.roll.gian"
  int line = 0;
  bool operator==(const UnknownKey&) const = default;
};

struct ParsedProfile {
  // Set when the text is a valid profile.
  std::optional<Profile> profile;
  // Why the text is refused, naming the line and the key where there is one.
  std::string error;
  // Keys the library does not know, in file order; a valid profile may have them.
  std::vector<UnknownKey> unknownKeys;
};

// Reads a profile's text: JSON, one object with "version" 1, every other key optional (its
// default then). Refuses text that is not JSON or has anything after the object, a duplicated
// key, nesting deeper than kMaxProfileDepth, a number JSON cannot hold as a finite double, a
// value of the wrong type or outside its range.
ParsedProfile ParseProfile(std::string_view text);

// The profile as the file's JSON text, every key written, in the order of docs/profiles.md.
std::string ProfileToJson(const Profile& profile);

// "inputs.roll.gian (line 7), extra (line 2)": for the message of unknown keys.
std::string DescribeUnknownKeys(const std::vector<UnknownKey>& keys);

}  // namespace KELMASDK::profile

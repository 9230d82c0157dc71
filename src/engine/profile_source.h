// Where a seat owner's profile comes from, and the reading of one profile file with the
// messages it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/environment.h"
#include "platform/profile_file.h"
#include "profile/profile_file_format.h"

namespace KELMASDK {

inline constexpr const char* kNoProfileMessage = "No profile: the packets are sent as written.";

// One reading of a profile file.
struct ProfileLoad {
  std::optional<profile::Profile> profile;
  // Tells one content from another in the recording: a hash of the bytes, never 0.
  uint32_t identity = 0;
  // The file's stamp just before it was read: a later stamp that differs means a new edit.
  platform::FileStamp stamp;
  // Why the file is refused: the line and key where there is one.
  std::string refusal;
  std::vector<profile::UnknownKey> unknownKeys;
};

// Reads and checks the profile at the UTF-8 path: never more than kMaxProfileBytes, a regular
// file only, opened without following a final link and without waiting.
ProfileLoad LoadProfileFile(const std::string& path);

// Logs what the reading means: the unknown keys, then "The profile PATH is active." or why it is
// refused (and, when `keeping` is set, that the profile before stays).
void LogProfileLoad(const std::string& path, const ProfileLoad& load, bool keeping);

// The profile that Open takes when no call has chosen one: KELMA_PROFILE when set, else in the
// profiles folder beside the remembered-port file, <host program name>.json, else default.json.
// Empty when there is none.
std::string ChooseProfileAtOpen(const Environment& environment);

// The profiles folder: "profiles" in the remembered-port file's folder, with no trailing separator.
std::string ProfileFolder(const Environment& environment);

}  // namespace KELMASDK

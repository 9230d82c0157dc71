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

// Where a profile was found: its path, and whether it lies only in the old profiles folder in
// the temporary folder (with a lasting folder to copy it to).
struct ProfileCandidate {
  std::string path;
  bool onlyInTemporaryFolder = false;
};

// The profile that Open would take, found without changing anything: KELMA_PROFILE when set,
// else <host program name>.json, else default.json, each looked for first in the lasting
// profiles folder and then in the old one beside the remembered-port file. Empty when there is
// none. A folder is read only when it and its parent are real folders of this user that no
// other user can write in.
ProfileCandidate FindProfile(const Environment& environment);

// FindProfile's choice; a file found only in the old folder is copied into the lasting one
// first (logged) and the copy taken, or, when that fails, taken where it is (logged why).
std::string ChooseProfileAtOpen(const Environment& environment);

// The old profiles folder: "profiles" in the remembered-port file's folder, with no trailing
// separator; read as a fallback.
std::string ProfileFolder(const Environment& environment);

// The environment's lasting profiles folder ("" for none).
std::string LastingProfileFolder(const Environment& environment);

}  // namespace KELMASDK

#include "engine/profile_source.h"

#include "kelma.h"
#include "platform/config_folder.h"
#include "platform/files.h"

namespace KELMASDK {
namespace {

uint32_t HashOf(const std::string& bytes) noexcept {
  uint32_t hash = 2166136261U;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  return hash == 0 ? 1 : hash;
}

bool IsFile(const std::string& path) { return platform::StampOf(path).exists; }

}  // namespace

ProfileLoad LoadProfileFile(const std::string& path) {
  ProfileLoad load;
  load.stamp = platform::StampOf(path);
  const platform::BoundedRead read = platform::ReadBoundedFile(path, profile::kMaxProfileBytes);
  if (read.fault == platform::ReadFault::TooLarge) {
    load.refusal =
        "the file is larger than " + std::to_string(profile::kMaxProfileBytes) + " bytes";
    return load;
  }
  if (read.fault != platform::ReadFault::None) {
    load.refusal = platform::DescribeReadFault(read.fault);
    return load;
  }
  profile::ParsedProfile parsed = profile::ParseProfile(read.content);
  load.unknownKeys = std::move(parsed.unknownKeys);
  if (!parsed.profile) {
    load.refusal = parsed.error;
    return load;
  }
  load.profile = *parsed.profile;
  load.identity = HashOf(read.content);
  return load;
}

void LogProfileLoad(const std::string& path, const ProfileLoad& load, bool keeping) {
  if (!load.unknownKeys.empty()) {
    Debug::LogWarning("The profile " + path + " has keys this library does not know: " +
                      profile::DescribeUnknownKeys(load.unknownKeys) + ".");
  }
  if (load.profile) {
    Debug::Log("The profile " + path + " is active.");
  } else {
    Debug::LogWarning("The profile " + path + " is refused: " + load.refusal + "." +
                      (keeping ? " The profile before stays active." : ""));
  }
}

std::string ProfileFolder(const Environment& environment) {
  if (!environment.portFileFolder) {
    return std::string();
  }
  const std::string folder = environment.portFileFolder();
  if (folder.empty()) {
    return std::string();
  }
  return folder + "profiles";
}

std::string LastingProfileFolder(const Environment& environment) {
  return environment.lastingProfileFolder ? environment.lastingProfileFolder() : std::string();
}

namespace {

const std::string& Separator() {
  static const std::string separator(1, platform::kPathSeparator);
  return separator;
}

// The folder's parent: the path up to its last separator.
std::string ParentOf(const std::string& folder) {
  const std::size_t cut = folder.find_last_of(platform::kPathSeparator == '\\' ? "\\/" : "/");
  return cut == std::string::npos || cut == 0 ? std::string() : folder.substr(0, cut);
}

// A folder that another user could write in (or swap, through its parent) could hand this
// user's seat someone else's file.
bool IsReadableFolder(const std::string& folder) {
  const std::string parent = ParentOf(folder);
  return !folder.empty() && !parent.empty() && platform::IsOwnPrivateFolder(parent) &&
         platform::IsOwnPrivateFolder(folder);
}

// The profile that only the old folder holds, copied into the lasting one; the path to use.
std::string CopyToLastingFolder(const std::string& old, const std::string& lasting,
                                const std::string& name) {
  const std::string target = lasting + Separator() + name;
  const platform::BoundedRead read = platform::ReadBoundedFile(old, profile::kMaxProfileBytes);
  std::string fault = read.fault == platform::ReadFault::None
                          ? std::string()
                          : old + ": " + platform::DescribeReadFault(read.fault);
  if (fault.empty()) {
    fault = platform::MakeFolders(lasting);
  }
  if (fault.empty() && !IsReadableFolder(lasting)) {
    fault = lasting + " or its parent can be written by other users";
  }
  if (fault.empty()) {
    fault = platform::WriteWholeFile(target, read.content, false);
  }
  if (!fault.empty()) {
    Debug::LogWarning("The profile " + old +
                      " is in the temporary folder, which the system may "
                      "empty, and cannot be copied to " +
                      lasting + " (" + fault + "); it is used where it is.");
    return old;
  }
  Debug::Log("The profile " + old + " was copied to " + target +
             ", a folder that a restart or a disk clean-up does not empty; the copy is used from "
             "now on.");
  return target;
}

}  // namespace

ProfileCandidate FindProfile(const Environment& environment) {
  if (environment.profilePath) {
    if (std::string path = environment.profilePath(); !path.empty()) {
      return {path, false};
    }
  }
  std::vector<std::string> names;
  if (environment.hostProgramName) {
    if (const std::string name = environment.hostProgramName(); !name.empty()) {
      names.push_back(name + ".json");
    }
  }
  names.emplace_back("default.json");
  const std::string lasting = LastingProfileFolder(environment);
  const std::string old = ProfileFolder(environment);
  const bool lastingReadable = IsReadableFolder(lasting);
  const bool oldReadable = IsReadableFolder(old);
  for (const std::string& name : names) {
    if (lastingReadable) {
      if (std::string path = lasting + Separator() + name; IsFile(path)) {
        return {path, false};
      }
    }
    if (oldReadable) {
      if (std::string path = old + Separator() + name; IsFile(path)) {
        return {path, !lasting.empty()};
      }
    }
  }
  return {};
}

std::string ChooseProfileAtOpen(const Environment& environment) {
  const ProfileCandidate found = FindProfile(environment);
  if (!found.onlyInTemporaryFolder) {
    return found.path;
  }
  const std::size_t cut = found.path.find_last_of("\\/");
  return CopyToLastingFolder(found.path, LastingProfileFolder(environment),
                             found.path.substr(cut + 1));
}

}  // namespace KELMASDK

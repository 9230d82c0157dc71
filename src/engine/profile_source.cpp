#include "engine/profile_source.h"

#include "kelma.h"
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

std::string ChooseProfileAtOpen(const Environment& environment) {
  if (environment.profilePath) {
    if (std::string path = environment.profilePath(); !path.empty()) {
      return path;
    }
  }
  const std::string folder = ProfileFolder(environment);
  // A folder that another user could write in (or swap, through its parent) could hand this
  // user's seat someone else's file.
  if (folder.empty()) {
    return std::string();
  }
  const std::string parent = folder.substr(0, folder.size() - std::string("profiles").size() - 1);
  if (!platform::IsOwnPrivateFolder(parent) || !platform::IsOwnPrivateFolder(folder)) {
    return std::string();
  }
  const std::string separator(1, platform::kPathSeparator);
  if (environment.hostProgramName) {
    if (const std::string name = environment.hostProgramName(); !name.empty()) {
      if (std::string path = folder + separator + name + ".json"; IsFile(path)) {
        return path;
      }
    }
  }
  if (std::string path = folder + separator + "default.json"; IsFile(path)) {
    return path;
  }
  return std::string();
}

}  // namespace KELMASDK

// The profiles folder and the check of a profile file, for tools that install profiles.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "engine/environment.h"
#include "engine/profile_source.h"
#include "kelma.h"

namespace {

void CopyOut(const std::string& text, char* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) {
    return;
  }
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace

KELMA_EXTERN_C int kelma_profile_folder(char* buffer, int capacity) {
  try {
    const std::string folder = KELMASDK::LastingProfileFolder(KELMASDK::SystemEnvironment());
    if (folder.empty() || folder.size() > 0x7FFFFFFF) {
      CopyOut(std::string(), buffer, capacity);
      return -1;
    }
    CopyOut(folder, buffer, capacity);
    return static_cast<int>(folder.size());
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_profile_check(const char* path, char* message, int capacity) {
  try {
    if (path == nullptr) {
      CopyOut("no path", message, capacity);
      return -1;
    }
    const KELMASDK::ProfileLoad load = KELMASDK::LoadProfileFile(path);
    CopyOut(load.profile ? std::string() : load.refusal, message, capacity);
    return load.profile ? 0 : -1;
  } catch (const std::exception&) {
    CopyOut("out of memory", message, capacity);
    return -1;
  }
}

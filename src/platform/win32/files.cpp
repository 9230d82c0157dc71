#include "platform/files.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "platform/utf8.h"

namespace KELMASDK::platform {
namespace {

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

std::string TempFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  // A longer path does not fit and is not written; it counts as none, like a failure.
  if (length == 0 || length >= MAX_PATH) {
    return std::string();
  }
  try {
    return ToUtf8(std::wstring_view(buffer, length));
  } catch (...) {
    return std::string();
  }
}

std::optional<std::string> ReadSmallFile(const std::string& utf8Path) {
  try {
    const std::wstring path = FromUtf8(utf8Path);
    std::ifstream file(path.c_str(), std::ios::in | std::ios::binary);
    if (!file.is_open()) {
      return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (...) {
    return std::nullopt;
  }
}

void WriteSmallFile(const std::string& utf8Path, const std::string& bytes) {
  try {
    const std::wstring path = FromUtf8(utf8Path);
    // The folder and its parent, one level each; a folder that exists already is no error.
    const std::wstring folder = FolderOf(path);
    if (!folder.empty()) {
      const std::wstring parent = FolderOf(folder.substr(0, folder.size() - 1));
      if (!parent.empty()) {
        CreateDirectoryW(parent.c_str(), nullptr);
      }
      CreateDirectoryW(folder.c_str(), nullptr);
    }
    std::ofstream file(path.c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (file.is_open()) {
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  } catch (...) {
  }
}

int RemoveSmallFile(const std::string& utf8Path) {
  try {
    if (DeleteFileW(FromUtf8(utf8Path).c_str())) {
      return 1;
    }
  } catch (...) {
    return -1;
  }
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : -1;
}

}  // namespace KELMASDK::platform

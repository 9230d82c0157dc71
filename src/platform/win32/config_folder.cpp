#include "platform/config_folder.h"

#include <windows.h>

#include "platform/utf8.h"

namespace KELMASDK::platform {
namespace {

std::string SystemMessage(DWORD code) { return "Windows error " + std::to_string(code); }

}  // namespace

std::string LastingProfileFolder() {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", buffer, 32768);
  if (length == 0 || length >= 32768) {
    return std::string();
  }
  std::wstring folder(buffer, length);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
    folder.pop_back();
  }
  return folder.empty() ? std::string() : ToUtf8(folder) + "\\kelma\\profiles";
}

std::string MakeFolders(const std::string& path) {
  if (path.empty()) {
    return "no folder is named";
  }
  const std::wstring wide = FromUtf8(path);
  // From the first separator after a drive ("C:\") or a share's name on.
  for (std::size_t slash = wide.find_first_of(L"\\/", 3);;
       slash = wide.find_first_of(L"\\/", slash + 1)) {
    const std::wstring part = wide.substr(0, slash);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_ACCESS_DENIED) {
      return ToUtf8(part) + " cannot be created: " + SystemMessage(GetLastError());
    }
    if (slash == std::wstring::npos) {
      break;
    }
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return path + " is not a folder";
  }
  return std::string();
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes, bool replace) {
  const std::wstring wide = FromUtf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (!replace || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)) {
    return path + " exists";
  }
  const std::wstring temporary = wide + L".new";
  DeleteFileW(temporary.c_str());
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return ToUtf8(temporary) + " cannot be created: " + SystemMessage(GetLastError());
  }
  DWORD written = 0;
  const bool ok =
      bytes.size() <= 0x7FFFFFFF &&
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
      written == bytes.size() && FlushFileBuffers(file) != 0;
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(temporary.c_str());
    return ToUtf8(temporary) + " cannot be written: " + SystemMessage(code);
  }
  const DWORD flags =
      replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
  if (!MoveFileExW(temporary.c_str(), wide.c_str(), flags)) {
    const DWORD failed = GetLastError();
    DeleteFileW(temporary.c_str());
    return path + ": " + SystemMessage(failed);
  }
  return std::string();
}

}  // namespace KELMASDK::platform

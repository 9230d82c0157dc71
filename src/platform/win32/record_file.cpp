#include "platform/record_file.h"

#include <windows.h>

#include <optional>

#include "platform/utf8.h"

namespace KELMASDK::platform {
namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string SystemMessage(DWORD code) {
  char buffer[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, buffer, sizeof(buffer), nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

constexpr const char* kLink = "it is a link, and links are not followed";

// The final path of an open file or folder, without the "\\?\" prefix; empty when unknown.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
    }
    path.resize(length);
  }
  return {};
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// True when the open file is the one named in its folder, not one that a link there (a Unix
// symbolic link under Wine, which shows no reparse point) leads to elsewhere.
bool NamedWhereItIs(HANDLE file, const std::wstring& wide) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) {
    return false;
  }
  full.resize(length);
  const std::size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    return false;
  }
  HANDLE folder = CreateFileW(full.substr(0, slash + 1).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    return false;
  }
  std::wstring expected = FinalPath(folder);
  CloseHandle(folder);
  // A short (8.3) name asked for is compared in its long form.
  std::wstring name = full.substr(slash + 1);
  std::wstring longName(MAX_PATH, L'\0');
  const DWORD longLength =
      GetLongPathNameW(full.c_str(), longName.data(), static_cast<DWORD>(longName.size()));
  if (longLength > 0 && longLength < longName.size()) {
    longName.resize(longLength);
    const std::size_t longSlash = longName.find_last_of(L"\\/");
    if (longSlash != std::wstring::npos) {
      name = longName.substr(longSlash + 1);
    }
  }
  if (expected.empty()) {
    return false;
  }
  if (expected.back() != L'\\') {
    expected += L'\\';
  }
  return SameText(FinalPath(file), expected + name);
}

// Empty when the open file may be recorded to: a file on a disk, neither a folder nor a
// reparse point, and the one that its name stands for.
std::string Refusal(HANDLE file, const std::wstring& wide) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    return "it is a pipe or a device, not a regular file";
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag))) {
    return SystemMessage(GetLastError());
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return kLink;
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "it is a folder, not a regular file";
  }
  if (!NamedWhereItIs(file, wide)) {
    return kLink;
  }
  return {};
}

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    return std::nullopt;
  }
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// The identity of the file at the name, opened for its attributes only (no reparse point
// followed); none when it cannot be opened so.
std::optional<FileIdentity> IdentityOf(const std::wstring& wide) {
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::optional<FileIdentity> identity = IdentityOf(file);
  CloseHandle(file);
  return identity;
}

std::string OpenFailure(const std::wstring& wide, DWORD code) {
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "it is a folder, not a regular file";
  }
  return SystemMessage(code);
}

}  // namespace

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Create(const std::string& path, std::string& error,
                        const std::function<bool(const FileIdentity&)>& mayWrite) {
  Close();
  const std::wstring wide = FromUtf8(path);
  // A new file only where no name stands; otherwise the name itself is opened (a reparse point
  // is not followed) and looked at through the handle before anything is emptied.
  constexpr DWORD kOptions = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE file = INVALID_HANDLE_VALUE;
  bool created = false;
  DWORD code = ERROR_FILE_NOT_FOUND;
  for (int attempt = 0; attempt < 2 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, kOptions,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      created = true;
      break;
    }
    code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      break;
    }
    file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       kOptions, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND) {
        break;
      }
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    // A file that a writer holds open refuses a second writer; whether it is one of this
    // process's recorders is asked by the file's identity, read without writing.
    if (code == ERROR_SHARING_VIOLATION) {
      if (const std::optional<FileIdentity> identity = IdentityOf(wide);
          identity && !mayWrite(*identity)) {
        return false;
      }
    }
    error = OpenFailure(wide, code);
    return false;
  }
  error = Refusal(file, wide);
  const std::optional<FileIdentity> identity =
      error.empty() ? IdentityOf(file) : std::optional<FileIdentity>();
  if (error.empty() && !identity) {
    error = SystemMessage(GetLastError());
  }
  if (error.empty() && !mayWrite(*identity)) {
    CloseHandle(file);
    return false;
  }
  if (error.empty() && !created && !SetEndOfFile(file)) {
    error = SystemMessage(GetLastError());
  }
  if (!error.empty()) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool AppendFile::Append(const void* data, std::size_t size) noexcept {
  if (handle_ == -1) {
    return false;
  }
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(size - done);
    if (!WriteFile(AsHandle(handle_), bytes + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

void AppendFile::Close() noexcept {
  if (handle_ != -1) {
    CloseHandle(AsHandle(handle_));
    handle_ = -1;
  }
}

bool AppendFile::IsOpen() const noexcept { return handle_ != -1; }

}  // namespace KELMASDK::platform

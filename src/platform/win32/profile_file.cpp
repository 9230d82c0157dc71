#include <windows.h>

#include "platform/profile_file.h"

namespace KELMASDK::platform {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) {
    return std::wstring();
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  }
  return wide;
}

int64_t Nanoseconds(FILETIME time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32U) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks) * 100;
}

}  // namespace

FileStamp StampOf(const std::string& path) noexcept {
  try {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
      return FileStamp{};
    }
    return FileStamp{
        .exists = true,
        .identity = 0,
        .size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32U) | data.nFileSizeLow,
        .modifiedNs = Nanoseconds(data.ftLastWriteTime),
        .kind = data.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)};
  } catch (...) {
    return FileStamp{};
  }
}

bool IsOwnPrivateFolder(const std::string& path) noexcept {
  try {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } catch (...) {
    return false;
  }
}

BoundedRead ReadBoundedFile(const std::string& path, std::size_t maxBytes) {
  BoundedRead result;
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    result.fault = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? ReadFault::Missing
                       : ReadFault::Unreadable;
    return result;
  }
  if ((attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    result.fault = ReadFault::NotRegular;
    return result;
  }
  // The link itself is opened, never its target; a pipe or device is told by its type.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.fault = ReadFault::Unreadable;
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(file);
    result.fault = ReadFault::NotRegular;
    return result;
  }
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow;
  if (size > maxBytes) {
    CloseHandle(file);
    result.fault = ReadFault::TooLarge;
    return result;
  }
  result.content.resize(maxBytes + 1);
  std::size_t done = 0;
  while (done < result.content.size()) {
    DWORD count = 0;
    if (!ReadFile(file, result.content.data() + done,
                  static_cast<DWORD>(result.content.size() - done), &count, nullptr)) {
      CloseHandle(file);
      return BoundedRead{ReadFault::Unreadable, {}};
    }
    if (count == 0) {
      break;
    }
    done += count;
  }
  CloseHandle(file);
  if (done > maxBytes) {
    return BoundedRead{ReadFault::TooLarge, {}};
  }
  result.content.resize(done);
  return result;
}

}  // namespace KELMASDK::platform

#include "platform/recording_input.h"

#include <windows.h>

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

}  // namespace

RecordingInput::~RecordingInput() { Close(); }

bool RecordingInput::Open(const std::string& path, std::string& error) {
  Close();
  // The recorder may still be appending: others may go on writing.
  HANDLE file = CreateFileW(
      FromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_ACCESS_DENIED &&
                    (GetFileAttributesW(FromUtf8(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? "it is a folder, not a regular file"
                : SystemMessage(code);
    return false;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = "it is not a regular file";
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

int64_t RecordingInput::Read(void* data, std::size_t size) noexcept {
  if (handle_ == -1) {
    return -1;
  }
  DWORD count = 0;
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(AsHandle(handle_), data, chunk, &count, nullptr)) {
    return -1;
  }
  return count;
}

bool RecordingInput::Rewind() noexcept {
  LARGE_INTEGER zero{};
  return handle_ != -1 && SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN) != 0;
}

void RecordingInput::Close() noexcept {
  if (handle_ != -1) {
    CloseHandle(AsHandle(handle_));
    handle_ = -1;
  }
}

}  // namespace KELMASDK::platform

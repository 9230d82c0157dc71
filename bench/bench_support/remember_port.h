// Makes the library's port search try one port first, by writing the remembered-port file the
// way every build of the library reads it: for the benches that load older builds too, which
// lack the public call for it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelma_bench {

inline bool RememberPort(const std::string& port) {
#ifdef _WIN32
  wchar_t temp[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH, temp) == 0) {
    return false;
  }
  const std::wstring folder = std::wstring(temp) + L"Travenor\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring file = folder + L"kelma_default_comport.txt";
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(handle, port.data(), static_cast<DWORD>(port.size()), &written, nullptr) != 0 &&
      written == port.size();
  CloseHandle(handle);
  return ok;
#else
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/Travenor/";
  std::ofstream out(folder + "kelma_default_comport.txt", std::ios::binary | std::ios::trunc);
  out << port;
  return static_cast<bool>(out);
#endif
}

}  // namespace kelma_bench

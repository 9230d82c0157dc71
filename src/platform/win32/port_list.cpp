#include "platform/port_list.h"

#include <windows.h>

#include "platform/utf8.h"

namespace KELMASDK::platform {

std::vector<std::string> ListSystemSerialPorts() {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  DWORD valueCount = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount,
                   &longestName, &longestData, nullptr, nullptr);
  try {
    for (DWORD index = 0; index < valueCount; ++index) {
      std::wstring name(longestName + 1, L'\0');
      DWORD nameLength = longestName + 1;
      RegEnumValueW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
      // One character more than the longest data, so the text always ends in a null.
      std::wstring data(longestData + 1, L'\0');
      DWORD dataSize = longestData + 1;
      RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                       &dataSize);
      data.resize(data.find(L'\0'));
      ports.push_back(ToUtf8(data));
    }
  } catch (...) {
    // Out of memory: the ports read so far are the list.
  }
  RegCloseKey(key);
  return ports;
}

}  // namespace KELMASDK::platform

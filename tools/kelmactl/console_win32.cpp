#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "console.h"
#include "platform/utf8.h"

namespace kelmactl {

bool OutputIsTerminal() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
    return false;
  }
  // Redrawing in place uses the escape sequences of the virtual terminal.
  return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(KELMASDK::platform::ToUtf8(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace kelmactl

#include "screen.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace demo {
namespace {

constexpr long kPlainEvery = 10;

#ifdef _WIN32
// True under Wine, whose console on a Unix terminal does not interpret escape codes even with
// the virtual terminal mode set.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

}  // namespace

Screen::Screen() {
#ifdef _WIN32
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) {
    mode_ = Mode::Plain;
    return;
  }
  const bool escapes = !UnderWine() &&
                       SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 &&
                       GetConsoleMode(out, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  mode_ = escapes ? Mode::Escapes : Mode::Console;
#else
  mode_ = isatty(STDOUT_FILENO) == 1 ? Mode::Escapes : Mode::Plain;
#endif
}

void Screen::Draw(const std::string& text) {
  ++frames_;
  switch (mode_) {
    case Mode::Plain:
      if (frames_ % kPlainEvery == 1) {
        std::cout << text << "\n" << std::flush;
      }
      return;
    case Mode::Escapes: {
      std::string out = started_ ? "\x1b[H" : "\x1b[2J\x1b[H";
      for (const char c : text) {
        out += c == '\n' ? std::string("\x1b[K\n") : std::string(1, c);
      }
      std::cout << out << std::flush;
      break;
    }
    case Mode::Console: {
#ifdef _WIN32
      const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
      CONSOLE_SCREEN_BUFFER_INFO info{};
      std::cout << std::flush;
      if (GetConsoleScreenBufferInfo(console, &info)) {
        width_ = info.dwSize.X;
        if (!started_) {
          top_ = info.dwCursorPosition.Y;
        }
      }
      SetConsoleCursorPosition(console, COORD{0, static_cast<SHORT>(top_)});
      // Each line is padded to the width less one, which clears what the last frame left there.
      std::istringstream lines(text);
      std::string out;
      for (std::string line; std::getline(lines, line);) {
        if (static_cast<int>(line.size()) < width_ - 1) {
          line.resize(static_cast<std::size_t>(width_ - 1), ' ');
        }
        out += line + "\n";
      }
      std::cout << out << std::flush;
      // The frame scrolled the buffer: its first line is now higher up.
      if (GetConsoleScreenBufferInfo(console, &info)) {
        const int lineCount = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        top_ = std::max(0, info.dwCursorPosition.Y - lineCount);
      }
#endif
      break;
    }
  }
  started_ = true;
}

}  // namespace demo

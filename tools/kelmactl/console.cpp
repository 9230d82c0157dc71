#include "console.h"

#include <iostream>

#include "kelma.h"

namespace kelmactl {

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

LiveLine::LiveLine() : terminal_(OutputIsTerminal()) {}

void LiveLine::Show(const std::string& text, bool always) {
  if (!terminal_) {
    if (always || text != last_) {
      std::cout << text << "\n" << std::flush;
    }
    last_ = text;
    return;
  }
  // Back to the first line shown last time, then each line cleared and written anew.
  std::string out = lines_ > 1 ? "\x1b[" + std::to_string(lines_ - 1) + "F" : "\r";
  int count = 1;
  for (const char c : text) {
    if (c == '\n') {
      out += "\x1b[K\n";
      ++count;
    } else {
      out += c;
    }
  }
  out += "\x1b[K";
  std::cout << out << std::flush;
  lines_ = count;
  last_ = text;
}

void LiveLine::Finish() {
  if (terminal_ && lines_ > 0) {
    std::cout << "\n" << std::flush;
  }
  lines_ = 0;
}

}  // namespace kelmactl

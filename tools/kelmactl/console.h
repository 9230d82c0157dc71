// The terminal kelmactl writes to, Ctrl-C, and the command line and file names in UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kelma.h"

namespace kelmactl {

// The program's arguments after its name, in UTF-8. On Windows they are read from the wide
// command line: `argv` holds them in the ANSI code page, which cannot hold every character of a
// path.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The path named by UTF-8 text, for the C++ file streams (which on Windows would read a narrow
// name in the ANSI code page).
std::filesystem::path PathOf(const std::string& utf8);

// True when standard output is a terminal, on which a line can be redrawn in place; on Windows
// this also turns on the console's escape sequences.
bool OutputIsTerminal();

// Ctrl-C (and, on POSIX, SIGTERM) sets a flag instead of ending the program, so that the
// library is closed properly.
void CatchInterrupt();
bool Interrupted();
// While a seat is set, Ctrl-C also makes the software stop on it from the handler itself
// (kelma_seat_stop: async-signal-safe), so that the seat stops even while the program is busy.
// Null: no longer; returns once no handler is using the seat that was set.
void StopOnInterrupt(kelma_seat* seat);

// Shows lines that change: in place on a terminal, else as plain lines.
class LiveLine {
 public:
  LiveLine();
  // On a terminal the text replaces what the last call showed; otherwise it is printed as a
  // line when it differs from the last one (or when `always` is set).
  void Show(const std::string& text, bool always = false);
  // Leaves the last text standing.
  void Finish();
  bool Terminal() const { return terminal_; }

 private:
  bool terminal_;
  std::string last_;
  int lines_ = 0;
};

}  // namespace kelmactl

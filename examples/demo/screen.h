// The demo's live screen: the same lines redrawn in place, by the terminal's escape codes, by
// the Windows console's own calls where its escape codes do not work (Wine's console on a
// terminal shows them as text), or as plain lines when the output is no terminal or console.
#pragma once

#include <string>

namespace demo {

class Screen {
 public:
  enum class Mode { Escapes, Console, Plain };

  // Decides from the standard output what it can do.
  Screen();
  Mode Kind() const { return mode_; }
  // Shows `text` (lines ending in "\n") in place of the previous frame; as plain lines every
  // `plainEvery` frames when nothing can be redrawn.
  void Draw(const std::string& text);

 private:
  Mode mode_;
  bool started_ = false;
  long frames_ = 0;
  // Console mode: the row of the frame's first line, and the width of the console.
  int top_ = 0;
  int width_ = 80;
};

}  // namespace demo

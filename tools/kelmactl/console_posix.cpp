#include <unistd.h>

#include "console.h"

namespace kelmactl {

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // The system's own bytes: a name that is not UTF-8 still names its file.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kelmactl

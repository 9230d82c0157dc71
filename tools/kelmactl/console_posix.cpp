#include <unistd.h>

#include "console.h"

namespace kelmactl {

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace kelmactl

// kelmactl simulate on Windows: the controller simulator plays the controller on a
// pseudo-terminal, which Windows has not; the LAN unit runs here as everywhere.
#include "commands.h"
#include "simulate.h"

namespace kelmactl {

int SimulateController(const KELMASDK::sim::DeviceModel&) {
  throw Failure(
      "the simulated serial controller runs on Linux only (it needs a pseudo-terminal). Use "
      "\"kelmactl.exe simulate --lan\", which a game finds when no serial controller answers; or, "
      "for a game under Wine, run \"kelmactl simulate\" on Linux and link a COM port of the Wine "
      "prefix to its terminal (ln -s /dev/pts/N PREFIX/dosdevices/com9), as "
      "\"tools/run-demo.sh --wine\" does");
}

}  // namespace kelmactl

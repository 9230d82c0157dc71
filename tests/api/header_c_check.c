/* Compiled as C99 only: the flat interface must be usable from C hosts. */
#include "kelma.h"

int kelma_header_c_check(void) {
  _kelma_data_packet packet = {0};
  packet.axis1 = 0.5f;
  packet.commandCount = 0;
  return kelmaWrite(&packet) + (kelmaIsRunning() ? 1 : 0) + (int)kelmaGetBackLogSize();
}

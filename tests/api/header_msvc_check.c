/* Compiled as C99 and as C++ for an MSVC target: the header must offer such a host its flat part,
 * the version and the state names, and must not declare the class, whose ABI MSVC cannot call. */
#include "kelma.h"

#if KELMA_VERSION_MAJOR != 1 || !defined(KELMA_VERSION_STRING)
#error "the version macros are missing"
#endif

#if defined(__cplusplus) && defined(_MSC_VER)
namespace KELMASDK {
class KELMA {}; /* a second declaration would clash if the header had declared the class */
}  // namespace KELMASDK
#endif

static _kelma_data_packet packet;

int kelma_header_msvc_check(void) {
  packet.axis1 = 0.5f;
  if (kelmaGetState() == KELMA_STATE_RUNNING && kelmaIsRunning()) {
    return kelmaWrite(&packet);
  }
  return kelmaGetState() == KELMA_STATE_NOT_OPEN ? 0 : KELMA_STATE_SHUT_DOWN;
}

/* Moves the seat from C through the flat functions: opens the library, waits for the start-up,
 * pitches the seat forward and back for three seconds at 100 packets a second, and closes. */
#include <math.h>
#include <stdbool.h>
#include <stdio.h>

#include "kelma.h"

#ifdef _WIN32
#include <windows.h>
static void sleep_ms(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void sleep_ms(unsigned ms) {
  struct timespec pause = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}
#endif

/* True once the start-up is over and the cycles run, so that written packets move the seat;
 * false when the library stopped first (no controller, no LAN unit) or after `seconds`. */
static bool wait_until_ready(int seconds) {
  for (int waited = 0; waited < seconds * 50; ++waited) {
    if (kelmaIsReady()) {
      return true;
    }
    if (!kelmaIsRunning()) {
      return false;
    }
    sleep_ms(20);
  }
  return false;
}

int main(void) {
  if (kelmaOpen() != 0) { /* finds the controller, starts the update thread */
    return 1;
  }
  if (!wait_until_ready(20)) {
    printf("no platform: state %d\n%s", kelmaGetState(), kelmaGetBackLog());
    kelmaClose();
    return 1;
  }
  _kelma_data_packet packet = {0};
  packet.speedAxis123 = 0.5f; /* fractions of 0..1; pose inputs are -1..1 */
  packet.accelAxis123 = 0.5f;
  packet.rotationMR = packet.gravityMR = 1.0f;
  for (int i = 0; i < 300; ++i) { /* 3 s at 100 packets a second */
    packet.pitch = 0.3f * (float)sin(i * 0.02 * 3.14159265);
    kelmaWrite(&packet); /* never waits for the device */
    sleep_ms(10);
  }
  printf("kelma %s, state %d, running %d\n%s", kelmaGetVersion(), kelmaGetState(), kelmaIsRunning(),
         kelmaGetBackLog());
  return kelmaClose();
}

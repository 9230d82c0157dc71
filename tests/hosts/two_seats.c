/* Two seats at once through the seat handles from plain C: one chosen by its serial number, one
 * by its port (run by tests/hosts/run-with-seats.sh). */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kelma.h"

static void pause_ms(long ms) {
  /* The nanosecond part must stay below one second, so 1500 ms becomes 1 s and 500000000 ns. */
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&wait, NULL);
}

/* Polls up to 1000 times, 20 ms apart, so a seat gets about 20 seconds before its state and
   backlog are printed and 0 is returned. */
static int wait_ready(kelma_seat* seat) {
  int i;
  for (i = 0; i < 1000; ++i) {
    if (kelma_seat_is_ready(seat)) {
      return 1;
    }
    pause_ms(20);
  }
  fprintf(stderr, "not ready: %s\n%s", kelma_state_name(kelma_seat_get_state(seat)),
          kelma_seat_get_backlog(seat));
  return 0;
}

static void drive(kelma_seat* seat, float pitch) {
  _kelma_data_packet packet;
  int i;
  /* Fields not set below go out as zero. */
  memset(&packet, 0, sizeof packet);
  packet.speedAxis123 = 0.5f;
  packet.accelAxis123 = 0.5f;
  packet.rotationMR = 1.0f;
  packet.gravityMR = 1.0f;
  packet.pitch = pitch;
  /* Fifty writes 10 ms apart hold the same pose for about half a second. */
  for (i = 0; i < 50; ++i) {
    kelma_seat_write(seat, &packet);
    pause_ms(10);
  }
}

int main(void) {
  const char* serial = getenv("KELMA_SEAT_SERIAL");
  const char* port = getenv("KELMA_SEAT_PORT");
  kelma_seat* first = kelma_seat_create();
  kelma_seat* second = kelma_seat_create();
  kelma_seat* third = kelma_seat_create();
  /* Each later step runs only while ok holds, so a missing variable or failed create stops the
     chain before its value is used. */
  int ok = first != NULL && second != NULL && third != NULL && serial != NULL && port != NULL;
  ok = ok && kelma_seat_select_serial(first, serial) == 0;
  ok = ok && kelma_seat_select_port(second, port) == 0;
  /* The first seat already has this serial number, so the third passes only by being refused. */
  ok = ok && kelma_seat_select_serial(third, serial) == KELMA_SEAT_TAKEN;
  ok = ok && kelma_seat_open_async(first) == 0 && kelma_seat_open(second) == 0;
  ok = ok && wait_ready(first) && wait_ready(second);
  ok = ok && strcmp(kelma_seat_get_serial_number(first), serial) == 0;
  if (ok) {
    drive(first, 1.0f);
    drive(second, -1.0f);
  }
  /* After an earlier failure both closes are skipped, but the destroys below still run. */
  ok = ok && kelma_seat_close(first) == 0 && kelma_seat_close(second) == 0;
  kelma_seat_destroy(first);
  kelma_seat_destroy(second);
  kelma_seat_destroy(third);
  if (!ok) {
    fprintf(stderr, "two seats: a call failed\n");
  }
  return ok ? 0 : 1;
}

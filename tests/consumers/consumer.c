/* A C consumer of an installed kelma: compiles against the installed header, links and loads the
 * installed library, and reads the values of the flat functions with no instance. */
#include <kelma.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const int ok = kelmaGetState() == KELMA_STATE_NOT_OPEN && strcmp(kelmaGetVersion(), "") == 0 &&
                 kelmaWrite(NULL) == -1 && strcmp(KELMA_VERSION_STRING, "1.4.0") == 0;
  printf("kelma %s (C consumer): %s\n", KELMA_VERSION_STRING, ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}

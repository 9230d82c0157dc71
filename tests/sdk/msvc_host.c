/* A C host built the way an MSVC project builds one: compiled for x86_64-pc-windows-msvc and
 * linked by lld-link against the SDK folder's kelma.lib only. It uses no C runtime start-up; the
 * few Windows and msvcrt functions it calls are declared below, and their import libraries are
 * made from kernel32.def and msvcrt.def. It opens the library, waits until the start-up is over,
 * pitches the seat fully forward for two seconds and closes; the script that runs it checks
 * the commands that reached the simulated controller. */
#include "kelma.h"

__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int exitCode);
__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);

/* The compiler refers to it in every program that uses floating point. */
int _fltused = 0x9875;

static int failures = 0;

static void expect(int condition, const char* what) {
  printf("%s %s\n", condition ? "ok  " : "FAIL", what);
  failures += condition ? 0 : 1;
}

/* True once the start-up is over and the cycles run; false when the library stopped running
 * first or after 20 s. */
static int wait_until_ready(void) {
  for (int waited = 0; waited < 1000; ++waited) {
    if (kelmaIsReady()) {
      return 1;
    }
    if (!kelmaIsRunning()) {
      return 0;
    }
    Sleep(20);
  }
  return 0;
}

static int run(void) {
  expect(kelmaGetState() == KELMA_STATE_NOT_OPEN, "state -1 before kelmaOpen");
  expect(strcmp(kelmaGetVersion(), "") == 0, "no version before kelmaOpen");
  expect(kelmaIsRunning() == true, "running (one byte true) before kelmaOpen");
  expect(kelmaIsReady() == false, "not ready (one byte false) before kelmaOpen");
  expect(kelmaOpen() == 0, "kelmaOpen");
  expect(strcmp(kelmaGetVersion(), KELMA_VERSION_STRING) == 0, "version 1.4.0 once open");
  kelmaSetAxisProcessingMode(false);
  expect(kelmaGetAxisProcessingMode() == false, "axis processing off reads back false");
  kelmaSetAxisProcessingMode(true);
  expect(kelmaGetAxisProcessingMode() == true, "axis processing on reads back true");
  expect(wait_until_ready(), "the start-up is over");

  _kelma_data_packet packet = {0};
  packet.speedAxis123 = 0.5f;
  packet.accelAxis123 = 0.5f;
  packet.rotationMR = 1.0f;
  packet.gravityMR = 1.0f;
  packet.pitch = 1.0f;
  int written = 0;
  for (int i = 0; i < 200; ++i) { /* 2 s at 100 packets a second */
    written += kelmaWrite(&packet) == 0;
    Sleep(10);
  }
  expect(written == 200, "every kelmaWrite returned 0");
  expect(kelmaGetState() == KELMA_STATE_RUNNING && kelmaIsRunning(), "running in state 7");
  printf("%s", kelmaGetBackLog());
  expect(kelmaClose() == 0, "kelmaClose");
  expect(kelmaWrite(&packet) == -1, "kelmaWrite after kelmaClose returns -1");
  return failures;
}

void __cdecl mainCRTStartup(void) { ExitProcess((unsigned int)run()); }

/* Two seats from a C host built the way an MSVC project builds one (see msvc_host.c): one seat
 * handle chosen by its controller's serial number, found through the port remembered under that
 * number, and one by its COM port. Each is pitched its own way for a second; the script that
 * runs it checks that each controller received its own seat's command only. */
#include "kelma.h"

__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int exitCode);
__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);

int _fltused = 0x9875;

static int failures = 0;

static void expect(int condition, const char* what) {
  printf("%s %s\n", condition ? "ok  " : "FAIL", what);
  failures += condition ? 0 : 1;
}

static int wait_until_ready(kelma_seat* seat) {
  for (int waited = 0; waited < 1000; ++waited) {
    if (kelma_seat_is_ready(seat)) {
      return 1;
    }
    Sleep(20);
  }
  return 0;
}

static void drive(kelma_seat* seat, float pitch) {
  _kelma_data_packet packet = {0};
  packet.speedAxis123 = 0.5f;
  packet.accelAxis123 = 0.5f;
  packet.rotationMR = 1.0f;
  packet.gravityMR = 1.0f;
  packet.pitch = pitch;
  for (int i = 0; i < 100; ++i) {
    kelma_seat_write(seat, &packet);
    Sleep(10);
  }
}

static int run(void) {
  kelma_seat* first = kelma_seat_create();
  kelma_seat* second = kelma_seat_create();
  expect(first != 0 && second != 0, "two handles");
  expect(kelma_seat_get_state(0) == KELMA_STATE_NOT_OPEN, "a null handle reads state -1");
  expect(kelma_seat_is_running(0) == true, "a null handle reads running (one byte true)");
  expect(kelma_seat_select_serial(first, "KELMA-SN-000111") == 0, "the first by serial number");
  expect(kelma_seat_select_port(second, "COM11") == 0, "the second by port");
  expect(kelma_seat_select_port(first, "COM11") == KELMA_SEAT_TAKEN, "one port, one handle");
  expect(kelma_seat_open_async(first) == 0, "the first opens in the background");
  expect(kelma_seat_open(second) == 0, "the second opens");
  expect(wait_until_ready(first) && wait_until_ready(second), "both are ready");
  expect(strcmp(kelma_seat_get_serial_number(first), "KELMA-SN-000111") == 0,
         "the first found its serial number");
  expect(strcmp(kelma_seat_get_serial_number(second), "KELMA-SN-000222") == 0,
         "the second is the controller on COM11");
  expect(strcmp(kelma_state_name(kelma_seat_get_state(first)), "Running") == 0, "Running");
  drive(first, 1.0f);
  drive(second, -1.0f);
  printf("%s", kelma_seat_get_backlog(first));
  expect(kelma_seat_close(first) == 0 && kelma_seat_close(second) == 0, "both close");
  kelma_seat_destroy(first);
  kelma_seat_destroy(second);
  return failures;
}

void __cdecl mainCRTStartup(void) { ExitProcess((unsigned int)run()); }

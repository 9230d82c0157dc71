/*
 * A fixed drive through the flat interface against the controller simulator, printed as a
 * transcript: every command the controller received (from $KELMA_SIM_LOG), then the backlog and
 * the states seen. Each packet is written only once the cycle of the one before has ended (the
 * update callback counts them), so that every cycle, and so every byte on the wire, is the same
 * from one run to the next. The transcript of a build is compared with the one recorded from
 * the build before (run.sh): a change of structure must leave it as it was.
 *
 * The drive: the initial packet; poses with axis processing on and off; changing speeds; origin
 * mode; raw commands, one of them outside its command data; a packet with a NaN; a profile
 * loaded (its one-second blend is marked by a raw command and left out of the comparison); the
 * host watchdog's park, the resume and the end of the gentle resume.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kelma.h"

static atomic_int cycles;

static void OnCycle(void) { atomic_fetch_add(&cycles, 1); }

static void SleepMs(int ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}

/* Waits until at least `count` cycles have ended; exits when they do not come in 10 s. */
static void WaitForCycles(int count, const char* what) {
  int waited = 0;
  while (atomic_load(&cycles) < count) {
    if (waited++ > 10000) {
      fprintf(stderr, "drive: no cycle for %s\n", what);
      exit(1);
    }
    SleepMs(1);
  }
}

static _kelma_data_packet Initial(void) {
  _kelma_data_packet p;
  memset(&p, 0, sizeof p);
  p.axis1 = p.axis2 = p.axis3 = p.axis4 = p.axis5 = p.axis6 = 0.5F;
  p.speedAxis123 = p.speedAxis4 = 1.0F;
  p.accelAxis123 = p.accelAxis4 = 0.5F;
  p.rotationMR = p.gravityMR = 1.0F;
  return p;
}

static void SetRaw(_kelma_data_packet* p, const char* first, const char* second) {
  memset(p->commandData, 0, sizeof p->commandData);
  p->commandCount = 0;
  p->commandStride = 32;
  if (first != NULL) {
    strcpy(p->commandData, first);
    p->commandCount = 1;
  }
  if (second != NULL) {
    strcpy(p->commandData + 32, second);
    p->commandCount = 2;
  }
}

/* Writes the packet and waits for its cycle. */
static void Send(const _kelma_data_packet* p, const char* what) {
  const int before = atomic_load(&cycles);
  kelmaWrite(p);
  WaitForCycles(before + 1, what);
}

static void PrintState(const char* when) { printf("state %s: %d\n", when, kelmaGetState()); }

int main(void) {
  const char* simLog = getenv("KELMA_SIM_LOG");
  if (simLog == NULL) {
    fprintf(stderr, "drive: KELMA_SIM_LOG is not set\n");
    return 2;
  }
  FILE* profile = fopen("drive-profile.json", "wb");
  if (profile == NULL) {
    return 2;
  }
  fputs(
      "{\"version\": 1,\n"
      " \"inputs\": {\"pitch\": {\"gain\": 0.5}, \"roll\": {\"invert\": true}},\n"
      " \"outputs\": {\"axis1\": {\"min\": 0.2, \"max\": 0.8}},\n"
      " \"cueing\": {\"tiltGain\": 0.5, \"translationWn\": [2, 2.5, 3]}}\n",
      profile);
  fclose(profile);

  kelmaSetCallbackUpdateFunction(NULL);
  if (kelmaOpen() != 0) {
    return 1;
  }
  kelmaSetCallbackUpdateFunction(OnCycle);
  WaitForCycles(1, "the initial packet");
  PrintState("after the start-up");

  _kelma_data_packet p = Initial();
  for (int i = 0; i < 24; ++i) {
    const float s = (float)(i % 12) / 6.0F - 1.0F;
    p.roll = s * 0.7F;
    p.pitch = -s * 0.4F;
    p.yaw = s * 0.9F;
    p.heave = s * 0.3F;
    p.sway = (i % 3) * 0.25F - 0.25F;
    p.surge = (i % 5) * 0.2F - 0.4F;
    p.rotationMR = i < 12 ? 1.0F : 0.75F;
    p.gravityMR = i < 12 ? 1.0F : 1.5F;
    p.speedAxis123 = (i % 4) * 0.3F;
    p.accelAxis123 = 1.0F - (i % 3) * 0.4F;
    Send(&p, "a pose");
  }

  kelmaSetAxisProcessingMode(0);
  p.axis1 = 0.0F;
  p.axis2 = 0.25F;
  p.axis3 = 0.75F;
  p.axis4 = 1.0F;
  p.axis5 = 0.3F;
  p.axis6 = 0.6F;
  Send(&p, "the host's targets");
  kelmaSetAxisProcessingMode(1);

  int before = atomic_load(&cycles);
  kelmaSetOriginMode(1);
  WaitForCycles(before + 1, "origin mode");
  Send(&p, "a packet in origin mode");
  before = atomic_load(&cycles);
  kelmaSetOriginMode(0);
  WaitForCycles(before + 1, "origin mode off");

  SetRaw(&p, "x1;", "y22;");
  Send(&p, "two raw commands");
  p.commandCount = 3;
  p.commandStride = 200;
  Send(&p, "a raw command outside its data");
  SetRaw(&p, NULL, NULL);

  _kelma_data_packet bad = p;
  bad.pitch = strtof("nan", NULL);
  Send(&bad, "a NaN");
  Send(&p, "after the NaN");

  /* The profile's blend: every cycle of it carries the marker. */
  SetRaw(&p, "blend;", NULL);
  Send(&p, "the blend's marker");
  if (kelmaLoadProfile("drive-profile.json") != 0) {
    fprintf(stderr, "drive: the profile was refused\n");
  }
  SleepMs(1500);
  kelma_cueing cueing;
  memset(&cueing, 0, sizeof cueing);
  cueing.size = sizeof cueing;
  kelmaGetCueing(&cueing);
  printf("cueing after the profile: tiltGain %g, translationWn %g %g %g\n", cueing.tiltGain,
         cueing.translationWn[0], cueing.translationWn[1], cueing.translationWn[2]);
  SetRaw(&p, NULL, NULL);
  for (int i = 0; i < 6; ++i) {
    p.roll = 0.2F * (float)i - 0.5F;
    p.pitch = 0.5F - 0.2F * (float)i;
    Send(&p, "a pose with the profile");
  }

  /* The host watchdog: the park once the host is quiet, the resume at the next write, and the
   * end of the gentle resume a second later. */
  before = atomic_load(&cycles);
  kelmaSetHostTimeout(200);
  int waited = 0;
  while (!kelmaIsParked() && waited++ < 5000) {
    SleepMs(1);
  }
  printf("parked: %d\n", kelmaIsParked() ? 1 : 0);
  /* Parked shows before the park's cycle has ended. */
  WaitForCycles(before + 1, "the park");
  before += 1;
  p.heave = 0.4F;
  Send(&p, "the resume");
  /* Off again: no second park comes before the gentle resume's end. */
  kelmaSetHostTimeout(0);
  WaitForCycles(before + 2, "the end of the gentle resume");
  p.heave = -0.4F;
  /* The controller logs what it reads in order: once the sentinel is in its log, so is every
   * command before it. */
  SetRaw(&p, "end;", NULL);
  Send(&p, "the last packet");
  PrintState("before the close");

  char line[512];
  /* Before the close, which hangs up the line with what the controller has not read yet. */
  for (int waited = 0, seen = 0; !seen; ++waited) {
    FILE* log = fopen(simLog, "rb");
    if (log == NULL || waited > 10000) {
      fprintf(stderr, "drive: the controller's log does not show the sentinel\n");
      return 2;
    }
    while (fgets(line, sizeof line, log) != NULL) {
      seen = seen || strcmp(line, "end;\n") == 0;
    }
    fclose(log);
    SleepMs(1);
  }
  kelmaClose();

  FILE* log = fopen(simLog, "rb");
  if (log == NULL) {
    return 2;
  }
  int first = 1;
  while (fgets(line, sizeof line, log) != NULL) {
    if (first) {
      first = 0; /* the terminal's path */
      continue;
    }
    printf("wire %s", line);
  }
  fclose(log);
  const char* backlog = kelmaGetBackLog();
  printf("backlog:\n%s", backlog != NULL ? backlog : "");
  return 0;
}

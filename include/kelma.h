/*
 * kelma: drives a KELMA motion platform from a game or a simulation.
 *
 * The flat part of this header is plain C (C99), for C hosts and foreign-function
 * interfaces; the class interface sits behind __cplusplus, for compilers with the same C++ ABI
 * as the library (see below).
 *
 * Copyright (c) Travenor. MIT License; see LICENSE.
 */
#ifndef KELMA_H
#define KELMA_H

/* The library's version; the build reads it from here, and kelmaGetVersion() returns the same
 * text once the library is open. */
#define KELMA_VERSION_MAJOR 1
#define KELMA_VERSION_MINOR 4
#define KELMA_VERSION_PATCH 0
#define KELMA_VERSION_STRING "1.4.0"

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(KELMA_BUILDING)
#define KELMA_API __declspec(dllexport)
#else
#define KELMA_API __declspec(dllimport)
#endif
#else
#define KELMA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define KELMA_EXTERN_C extern "C"
#else
#define KELMA_EXTERN_C
#endif

/*
 * One motion packet: 336 bytes, little-endian, 4-byte alignment, no gaps.
 * Actuator targets, speeds and accelerations are fractions of 0 to 1; pose inputs are -1 to 1.
 */
typedef struct _kelma_data_packet {
  float axis1;
  float axis2;
  float axis3;
  float axis4;
  float axis5;
  float axis6;
  float speedAxis123;
  float accelAxis123;
  float speedAxis4;
  float accelAxis4;
  float roll;
  float pitch;
  float yaw;
  float heave;
  float sway;
  float surge;
  float rotationMR;
  float gravityMR;
  /* Raw controller commands: string i starts at byte i * commandStride of commandData. */
  int32_t commandCount;
  int32_t commandStride;
  char commandData[256];
} _kelma_data_packet;

/* Compile-time layout checks that also hold in C99, which has no static_assert. */
#define KELMA_LAYOUT_CHECK(name, condition) \
  typedef char kelma_layout_check_##name[(condition) ? 1 : -1]
KELMA_LAYOUT_CHECK(size, sizeof(_kelma_data_packet) == 336);
KELMA_LAYOUT_CHECK(axis1, offsetof(_kelma_data_packet, axis1) == 0);
KELMA_LAYOUT_CHECK(axis2, offsetof(_kelma_data_packet, axis2) == 4);
KELMA_LAYOUT_CHECK(axis3, offsetof(_kelma_data_packet, axis3) == 8);
KELMA_LAYOUT_CHECK(axis4, offsetof(_kelma_data_packet, axis4) == 12);
KELMA_LAYOUT_CHECK(axis5, offsetof(_kelma_data_packet, axis5) == 16);
KELMA_LAYOUT_CHECK(axis6, offsetof(_kelma_data_packet, axis6) == 20);
KELMA_LAYOUT_CHECK(speedAxis123, offsetof(_kelma_data_packet, speedAxis123) == 24);
KELMA_LAYOUT_CHECK(accelAxis123, offsetof(_kelma_data_packet, accelAxis123) == 28);
KELMA_LAYOUT_CHECK(speedAxis4, offsetof(_kelma_data_packet, speedAxis4) == 32);
KELMA_LAYOUT_CHECK(accelAxis4, offsetof(_kelma_data_packet, accelAxis4) == 36);
KELMA_LAYOUT_CHECK(roll, offsetof(_kelma_data_packet, roll) == 40);
KELMA_LAYOUT_CHECK(pitch, offsetof(_kelma_data_packet, pitch) == 44);
KELMA_LAYOUT_CHECK(yaw, offsetof(_kelma_data_packet, yaw) == 48);
KELMA_LAYOUT_CHECK(heave, offsetof(_kelma_data_packet, heave) == 52);
KELMA_LAYOUT_CHECK(sway, offsetof(_kelma_data_packet, sway) == 56);
KELMA_LAYOUT_CHECK(surge, offsetof(_kelma_data_packet, surge) == 60);
KELMA_LAYOUT_CHECK(rotationMR, offsetof(_kelma_data_packet, rotationMR) == 64);
KELMA_LAYOUT_CHECK(gravityMR, offsetof(_kelma_data_packet, gravityMR) == 68);
KELMA_LAYOUT_CHECK(commandCount, offsetof(_kelma_data_packet, commandCount) == 72);
KELMA_LAYOUT_CHECK(commandStride, offsetof(_kelma_data_packet, commandStride) == 76);
KELMA_LAYOUT_CHECK(commandData, offsetof(_kelma_data_packet, commandData) == 80);
#undef KELMA_LAYOUT_CHECK

/*
 * Connection states, as kelmaGetState() and KELMA::GetState() return them in serial mode (in LAN
 * mode the state reads KELMA_STATE_RUNNING). -1 means that nothing is open.
 */
#define KELMA_STATE_NOT_OPEN (-1)
#define KELMA_STATE_NO_DEVICE 0      /* the system has no serial port */
#define KELMA_STATE_UNKNOWN_DEVICE 1 /* no port answered with a known controller */
#define KELMA_STATE_ORIGIN_FAILED 2  /* the start did not bring the platform to its origin */
#define KELMA_STATE_ORIGIN_TIMEOUT 3 /* the controller did not answer the start command */
#define KELMA_STATE_SHUT_DOWN 4      /* a status read failed: the update thread has stopped */
#define KELMA_STATE_SERIAL_TIMEOUT 5 /* the controller did not answer the serial number query */
#define KELMA_STATE_INITIAL 6        /* start-up in progress */
#define KELMA_STATE_RUNNING 7        /* running; also reported while the start-up runs */
#define KELMA_STATE_STOPPED 8        /* the actuators report a stop; still counts as running */
#define KELMA_STATE_RESTART 9        /* the start step is being repeated after a start-up error */

/*
 * Flat functions on one library-wide instance. Operations return 0 for success and -1 when
 * they need the instance and find none (kelmaOpen: when one exists already).
 */
KELMA_EXTERN_C KELMA_API int kelmaOpen(void);
KELMA_EXTERN_C KELMA_API int kelmaClose(void);
KELMA_EXTERN_C KELMA_API int kelmaWrite(const _kelma_data_packet* packet);
KELMA_EXTERN_C KELMA_API void kelmaSetOriginMode(bool on);
KELMA_EXTERN_C KELMA_API bool kelmaGetOriginMode(void);
KELMA_EXTERN_C KELMA_API void kelmaSetAxisProcessingMode(bool on);
KELMA_EXTERN_C KELMA_API bool kelmaGetAxisProcessingMode(void);
KELMA_EXTERN_C KELMA_API int kelmaGetState(void);
KELMA_EXTERN_C KELMA_API int kelmaGetStatusEXT4(void);
KELMA_EXTERN_C KELMA_API const char* kelmaGetVersion(void);
KELMA_EXTERN_C KELMA_API bool kelmaIsRunning(void);
/* The controller's serial number ("" before the start-up has read it, or with no instance);
 * a buffer of the calling thread, valid until that thread's next call. */
KELMA_EXTERN_C KELMA_API const char* kelmaGetSerialNumber(void);
/* Called on the update thread at the end of every serial cycle; NULL removes it. 0, or -1 with
 * no instance. */
KELMA_EXTERN_C KELMA_API int kelmaSetCallbackUpdateFunction(void (*callback)(void));

/*
 * Safety. Each is off until the host switches it on.
 *
 * Host watchdog: when no kelmaWrite has come for `milliseconds` while the loop runs, the seat
 * is parked (driven to its origin as origin mode does, without changing the origin mode flag)
 * until the next kelmaWrite, after which the origin speed and acceleration are used for one
 * second. 0 switches it off; 50 to 60000 arm it; any other value returns -1 and changes
 * nothing. kelmaGetHostTimeout returns the armed value, 0 when off.
 *
 * Reconnection: after a lost link (a status read timed out, the cable was pulled) the update
 * thread looks for the controller again every 2 s and starts it up afresh, instead of ending.
 * A controller that reports its actuators shut down is not reconnected.
 *
 * kelmaIsReady: the start-up is over and the loop runs, so that written packets move the seat;
 * false before, while reconnecting and after the update thread has ended.
 *
 * With no instance the setters do nothing (kelmaSetHostTimeout returns -1) and the getters
 * return 0 or false.
 */
KELMA_EXTERN_C KELMA_API int kelmaSetHostTimeout(int milliseconds);
KELMA_EXTERN_C KELMA_API int kelmaGetHostTimeout(void);
KELMA_EXTERN_C KELMA_API bool kelmaIsParked(void);
KELMA_EXTERN_C KELMA_API void kelmaSetReconnect(bool on);
KELMA_EXTERN_C KELMA_API bool kelmaGetReconnect(void);
KELMA_EXTERN_C KELMA_API bool kelmaIsReady(void);

/*
 * Motion recording (docs/recording.md): the update thread appends every packet it processes,
 * with its time and modes, to the file at the UTF-8 path. Also started by Open when the
 * environment variable KELMA_RECORD names a file. Start returns -1 when no instance exists, a
 * recording runs already or the file cannot be created (logged); Stop returns -1 when none runs.
 * A write that fails (full disk) logs one message and ends the recording; the seat moves on.
 */
KELMA_EXTERN_C KELMA_API int kelmaStartRecording(const char* path);
KELMA_EXTERN_C KELMA_API int kelmaStopRecording(void);

/*
 * Motion cueing (docs/cueing.md): the host sends its vehicle's accelerations and rates, and the
 * update thread turns them into a seat pose through washout filters and tilt coordination, at
 * the full cycle rate. Frame: x forward, y left, z up; rotations right-hand about x, y, z.
 * Each struct starts with its own size (set it to sizeof the struct): the library checks it, so
 * that a host built against an older, shorter layout keeps working.
 */
typedef struct kelma_telemetry {
  uint32_t size;                /* sizeof(kelma_telemetry) */
  uint32_t flags;               /* 0; reserved for later fields */
  float accelX, accelY, accelZ; /* m/s^2, body frame: x forward, y left, z up, gravity excluded */
  float rateRoll, ratePitch, rateYaw; /* rad/s, right-hand about x, y, z */
  float attitudeRoll,
      attitudePitch; /* rad, the vehicle's own attitude (slopes, banking); 0 if unknown */
} kelma_telemetry;

/* The pose the last cycle sent, after every stage and limit, in the workspace's units. */
typedef struct kelma_pose {
  uint32_t size;            /* sizeof(kelma_pose) */
  uint32_t flags;           /* 0; reserved */
  int64_t timeNs;           /* monotonic time of the cycle that sent it; 0 before the first */
  float roll, pitch, yaw;   /* rad */
  float surge, sway, heave; /* m */
} kelma_pose;

/* The cueing parameters; kelmaGetCueing fills the defaults until kelmaSetCueing changes them. */
typedef struct kelma_cueing {
  uint32_t size;  /* sizeof(kelma_cueing) */
  uint32_t flags; /* 0; reserved */
  /* Translation, per axis x (surge), y (sway), z (heave): gain k, then the high-pass
   * s^3 / ((s + wb)(s^2 + 2 zeta wn s + wn^2)) on acceleration, double-integrated. */
  float translationGain[3]; /* k, 0 to 100; default 1 */
  float translationWn[3];   /* rad/s, above 0 to 200; default 2.5 */
  float translationZeta[3]; /* above 0 to 10; default 1 */
  float translationWb[3];   /* rad/s, above 0 to 200; default 0.25 */
  /* Tilt coordination: x acceleration into pitch, y into roll, through the low-pass
   * wn^2 / (s^2 + 2 zeta wn s + wn^2), then asin(a / 9.80665), then the tilt-rate limit. */
  float tiltGain;      /* 0 (no tilt) to 100; default 1 */
  float tiltWn;        /* rad/s, above 0 to 200; default 5 */
  float tiltZeta;      /* above 0 to 10; default 1 */
  float tiltRateLimit; /* rad/s, above 0 to 1; default 3 deg/s (0.05235988) */
  /* Rotation, per axis roll, pitch, yaw: the high-pass s / (s + wr) on the rate, integrated. */
  float rotationGain[3]; /* 0 to 100; default 1 */
  float rotationWr[3];   /* rad/s, above 0 to 200; default 2.5 */
  /* The workspace, in pose order roll, pitch, yaw, surge, sway, heave: the angle (rad, above 0
   * to pi/2) or displacement (m, above 0 to 1) that pose input 1 stands for, and a gain on each
   * channel (0 to 100). Defaults: 15 deg (0.2617994 rad), 0.10 m, gain 1. */
  float workspace[6];
  float channelGain[6];
} kelma_cueing;

#define KELMA_CUEING_CHECK(name, condition) \
  typedef char kelma_cueing_check_##name[(condition) ? 1 : -1]
KELMA_CUEING_CHECK(telemetry, sizeof(kelma_telemetry) == 40);
KELMA_CUEING_CHECK(attitudePitch, offsetof(kelma_telemetry, attitudePitch) == 36);
KELMA_CUEING_CHECK(pose, sizeof(kelma_pose) == 40);
KELMA_CUEING_CHECK(timeNs, offsetof(kelma_pose, timeNs) == 8);
KELMA_CUEING_CHECK(heave, offsetof(kelma_pose, heave) == 36);
KELMA_CUEING_CHECK(cueing, sizeof(kelma_cueing) == 144);
#undef KELMA_CUEING_CHECK

/*
 * kelmaWriteTelemetry: hands the telemetry to the update thread (never waits, allocates
 * nothing, any thread); cueing is on from then until kelmaStopCueing. -1 and nothing taken for
 * a null pointer, a wrong size, a value that is not finite or beyond 1000 m/s^2, 100 rad/s or
 * 4 rad, or no instance.
 * kelmaGetPose: fills the pose the last cycle sent; works with or without cueing. -1 for null,
 * a wrong size or no instance.
 * kelmaSetCueing: sets the parameters, used from the next cycle; switches nothing on. -1 and
 * nothing changed for a null pointer, a wrong size or a value out of range (a backlog message
 * names the field), or no instance.
 * kelmaGetCueing: fills the parameters in use (-1 for null or a wrong size).
 * kelmaStopCueing: cueing washes out to rest and ends, until the next kelmaWriteTelemetry;
 * written packets then move the seat alone. kelmaGetCueingClamps: how many cycles have
 * clamped a cueing output at the workspace's edge since the object opened.
 */
KELMA_EXTERN_C KELMA_API int kelmaWriteTelemetry(const kelma_telemetry* telemetry);
KELMA_EXTERN_C KELMA_API int kelmaGetPose(kelma_pose* pose);
KELMA_EXTERN_C KELMA_API int kelmaSetCueing(const kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelmaGetCueing(kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelmaStopCueing(void);
KELMA_EXTERN_C KELMA_API uint64_t kelmaGetCueingClamps(void);

/*
 * Profiles (docs/profiles.md): a seat owner's JSON file of gains, inversions, limits and
 * smoothing per pose input and a range per actuator, applied on the update thread before the
 * mixing. kelmaLoadProfile reads and checks the file at the UTF-8 path on the calling thread and
 * blends it in over a second; 0 when it is a valid profile, -1 when it is refused (the message
 * names the line and key; a profile already active stays), the path is NULL or no instance
 * exists. An empty path "" chooses no profile (0): the active one blends out over the same
 * second to the packets as written. Without a call, Open takes the file named by KELMA_PROFILE,
 * else profiles/<program name>.json, else profiles/default.json in the remembered-port file's
 * folder. The active file is looked at once a second and a valid edit is blended in.
 */
KELMA_EXTERN_C KELMA_API int kelmaLoadProfile(const char* path);

/*
 * The diagnostic backlog: the oldest 100 messages since the last clear, each followed by a
 * line feed. The text returned by kelmaGetBackLog is also zero-terminated and stays valid until
 * the calling thread's next kelmaGetBackLog call.
 */
KELMA_EXTERN_C KELMA_API const char* kelmaGetBackLog(void);
KELMA_EXTERN_C KELMA_API unsigned int kelmaGetBackLogSize(void);
KELMA_EXTERN_C KELMA_API void kelmaClearBackLog(void);

/*
 * Seats: each handle drives one platform of its own, so that one process can run several. A
 * handle has every operation of the library-wide instance, with the same meaning and the same
 * return values as the instance once it exists; open, close, write and the rest act on it
 * alone. A handle is an object of its own, made closed: before its first open and after a close
 * it answers as a KELMA object that is not open, not as "no instance": write, close and the
 * setters take effect (0; kept for the next open), the state is KELMA_STATE_NOT_OPEN,
 * is_running true, is_ready false, the version "1.4.0", the serial number "". A null handle
 * gets the library-wide functions' "no instance" answers (-1, 0, false, "", and true from
 * kelma_seat_is_running); a destroyed handle must not be used again.
 *
 * Choosing the seat, before open: kelma_seat_select_serial takes only the controller that
 * answers the serial number query with that text (each listed port is asked the identification
 * and serial number queries only, never the start command), and remembers its port under that
 * number; kelma_seat_select_port opens only that port (a name as kelma_seat_list gives it, e.g.
 * "COM5" or "ttyUSB0", not a path). NULL or "" clears the choice; with none the handle finds
 * its controller as kelmaOpen does (and a LAN unit when no controller answers). A chosen handle
 * drives that controller or nothing: when none answers as chosen it ends in
 * KELMA_STATE_UNKNOWN_DEVICE (KELMA_STATE_NO_DEVICE without any serial port) and never starts
 * LAN mode. A lost link that reconnection looks for again is found by the same choice, on
 * whatever port it comes back. A port that another seat of this process drives is never probed;
 * one that another seat is only probing at that moment is tried once that probe has ended.
 *
 * Results of the seat functions that return int: 0, or one of the following (each also logged).
 */
#define KELMA_SEAT_NO_INSTANCE (-1) /* null handle; open: the handle is open already */
#define KELMA_SEAT_BAD_ARGUMENT                                                    \
  (-2)                          /* a serial number over 63 bytes or with a control \
                                   character, a port name that is a path, ... */
#define KELMA_SEAT_IS_OPEN (-3) /* a choice made while the handle is open */
#define KELMA_SEAT_TAKEN (-4)   /* another handle of this process has chosen this seat */

typedef struct kelma_seat kelma_seat;

/* Receives each message as it is logged, on the thread that logged it (a seat's update thread
 * for most; the calling thread for what open, a choice or a recording call logs): it may call
 * the library (a getter, a backlog), but not open, close, choose or destroy the seat that logs,
 * and while it runs it delays that thread only. `user` is the pointer given with it. */
typedef void (*kelma_log_callback)(const char* message, void* user);

/* NULL when out of memory. */
KELMA_EXTERN_C KELMA_API kelma_seat* kelma_seat_create(void);
/* Closes and frees the handle; NULL does nothing. */
KELMA_EXTERN_C KELMA_API void kelma_seat_destroy(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_select_serial(kelma_seat* seat, const char* serial_number);
KELMA_EXTERN_C KELMA_API int kelma_seat_select_port(kelma_seat* seat, const char* port_name);
/* Finds the controller in this thread and starts the update thread, as kelmaOpen. */
KELMA_EXTERN_C KELMA_API int kelma_seat_open(kelma_seat* seat);
/* Returns at once: the search and the start-up run on the seat's update thread; follow them
 * with kelma_seat_is_ready and kelma_seat_get_state (KELMA_STATE_INITIAL until the start-up
 * has ended). Close during them returns within 1 s. */
KELMA_EXTERN_C KELMA_API int kelma_seat_open_async(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_close(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_write(kelma_seat* seat, const _kelma_data_packet* packet);
KELMA_EXTERN_C KELMA_API void kelma_seat_set_origin_mode(kelma_seat* seat, bool on);
KELMA_EXTERN_C KELMA_API bool kelma_seat_get_origin_mode(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API void kelma_seat_set_axis_processing_mode(kelma_seat* seat, bool on);
KELMA_EXTERN_C KELMA_API bool kelma_seat_get_axis_processing_mode(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_state(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_status_ext4(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API const char* kelma_seat_get_version(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API bool kelma_seat_is_running(kelma_seat* seat);
/* As kelmaGetSerialNumber: a buffer of the calling thread. */
KELMA_EXTERN_C KELMA_API const char* kelma_seat_get_serial_number(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_set_callback_update_function(kelma_seat* seat,
                                                                     void (*callback)(void));
KELMA_EXTERN_C KELMA_API int kelma_seat_set_host_timeout(kelma_seat* seat, int milliseconds);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_host_timeout(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API bool kelma_seat_is_parked(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API void kelma_seat_set_reconnect(kelma_seat* seat, bool on);
KELMA_EXTERN_C KELMA_API bool kelma_seat_get_reconnect(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API bool kelma_seat_is_ready(kelma_seat* seat);
/* KELMA_RECORD at open may hold "{serial}" or "{port}": replaced by the handle's chosen serial
 * number or port (characters other than letters, digits, '-' and '_' as '_'), or by "seat" and
 * the handle's number when it has no choice. A file that another seat of this process or the
 * library-wide instance records to, under whatever name, is refused (-1, logged; the file is
 * left as it is). */
KELMA_EXTERN_C KELMA_API int kelma_seat_start_recording(kelma_seat* seat, const char* path);
KELMA_EXTERN_C KELMA_API int kelma_seat_stop_recording(kelma_seat* seat);
/* The seat's profile, as kelmaLoadProfile (UTF-8 path; "" for none); -1 for a null handle or
 * path. */
KELMA_EXTERN_C KELMA_API int kelma_seat_load_profile(kelma_seat* seat, const char* path);
/* Motion cueing of the handle's seat: as kelmaWriteTelemetry, kelmaGetPose, kelmaSetCueing,
 * kelmaGetCueing, kelmaStopCueing and kelmaGetCueingClamps, with -1 (0 clamps) for a null
 * handle. */
KELMA_EXTERN_C KELMA_API int kelma_seat_write_telemetry(kelma_seat* seat,
                                                        const kelma_telemetry* telemetry);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_pose(kelma_seat* seat, kelma_pose* pose);
KELMA_EXTERN_C KELMA_API int kelma_seat_set_cueing(kelma_seat* seat,
                                                   const kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_cueing(kelma_seat* seat, kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelma_seat_stop_cueing(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API uint64_t kelma_seat_get_cueing_clamps(kelma_seat* seat);
/* The handle's own messages, the same texts as in the library-wide backlog (which keeps every
 * message of every seat); the text stays valid until the calling thread's next call of
 * kelma_seat_get_backlog. */
KELMA_EXTERN_C KELMA_API const char* kelma_seat_get_backlog(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API unsigned int kelma_seat_get_backlog_size(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API void kelma_seat_clear_backlog(kelma_seat* seat);
/* The handle's messages as they are logged; NULL removes it. 0, or -1 for a null handle. */
KELMA_EXTERN_C KELMA_API int kelma_seat_set_log_callback(kelma_seat* seat,
                                                         kelma_log_callback callback, void* user);
/* Every message of the library, as it is logged; NULL removes it. */
KELMA_EXTERN_C KELMA_API void kelma_set_log_callback(kelma_log_callback callback, void* user);
/* The name of a state number ("Running", "No KELMA", ...); "Unknown state" for other numbers. */
KELMA_EXTERN_C KELMA_API const char* kelma_state_name(int state);

/* One seat that answered kelma_seat_list. */
typedef struct kelma_seat_info {
  int lan;                  /* 0: a serial controller; 1: a LAN unit */
  int model;                /* controller: 0 four-axis, 1 HA, 2 six-axis, ... (-2 unknown);
                               LAN unit: 1 four-axis, 2 six-axis, 3 BRUMLEX */
  char port[64];            /* the port's name, "" for a LAN unit */
  char identification[128]; /* the reply to the identification query */
  char serial_number[64];   /* "" when it did not say, and for a LAN unit */
  char address[32];         /* a LAN unit's "a.b.c.d:port", "" for a controller */
} kelma_seat_info;

/* Asks the system's serial ports (identification and serial number queries only; a port held
 * by a seat of this process is skipped, so a moving seat is never disturbed) and then the
 * network (the LAN ping, on every interface) who is there, for at most `time_limit_ms`. Fills
 * up to `capacity` entries and returns how many seats answered (more than capacity when some
 * did not fit), or KELMA_SEAT_BAD_ARGUMENT. Blocks the calling thread. */
KELMA_EXTERN_C KELMA_API int kelma_seat_list(kelma_seat_info* seats, int capacity,
                                             int time_limit_ms);

/* Lists the system's serial ports without opening any: fills `port` of up to `capacity`
 * entries (every other field empty, `model` -2) and returns how many ports there are (more than
 * capacity when some did not fit), or KELMA_SEAT_BAD_ARGUMENT. Asks no controller and no LAN
 * unit; kelma_seat_list is the call that asks. */
KELMA_EXTERN_C KELMA_API int kelma_seat_list_ports(kelma_seat_info* seats, int capacity);

/*
 * What an open seat is: fills `info` for the seat the handle (or the library-wide instance) is
 * driving now: the port, identification line, serial number and model of its controller, or
 * the address of its LAN unit. After a reconnection on another port it tells the new one. 0, or
 * -1 for a null handle or `info`, or while no loop runs: not open, still starting up,
 * reconnecting, a LAN unit that stopped acknowledging, the update thread ended.
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_get_info(kelma_seat* seat, kelma_seat_info* info);
KELMA_EXTERN_C KELMA_API int kelmaGetSeatInfo(kelma_seat_info* info);

/*
 * What each cycle sent. The update thread writes one report per cycle into a ring of the seat's
 * own (KELMA_CYCLE_RING cycles, over 2 s at the fastest cycle rate), without waiting and without
 * allocating; a reader polls it from any thread. A report is what the cycle put on the link:
 * the same values that the recording holds, after every stage and limit.
 */
#define KELMA_CYCLE_RING 2048

/* kelma_cycle_report.link */
#define KELMA_LINK_NONE 0   /* no link yet */
#define KELMA_LINK_SERIAL 1 /* the serial controller */
#define KELMA_LINK_LAN 2    /* a LAN unit */

/* kelma_cycle_report.flags */
#define KELMA_CYCLE_ORIGIN_MODE (1u << 0)     /* origin mode was on */
#define KELMA_CYCLE_AXIS_PROCESSING (1u << 1) /* axis processing was on */
#define KELMA_CYCLE_LAN (1u << 2)             /* the cycle went to a LAN unit */
#define KELMA_CYCLE_PARKED (1u << 3)          /* the host watchdog's park drove the seat */
#define KELMA_CYCLE_GENTLE_RESUME (1u << 4)   /* origin speed and acceleration after a park */
#define KELMA_CYCLE_CUEING (1u << 5)          /* motion cueing was on */
#define KELMA_CYCLE_PROFILE (1u << 6)         /* a profile was active */
#define KELMA_CYCLE_PARKING (1u << 7) /* the first cycle of a park: its origin command went out */
#define KELMA_CYCLE_SAFETY (1u << 8)  /* a safety limit cut a target in this cycle (reserved) */
#define KELMA_CYCLE_STOPPED (1u << 9) /* a software stop holds the seat (reserved) */
#define KELMA_CYCLE_TELEMETRY (1u << 10)     /* `telemetry` holds the sample the cueing took */
#define KELMA_CYCLE_SPEED_SENT (1u << 11)    /* the cycle wrote a speed and acceleration command */
#define KELMA_CYCLE_POSITION_SENT (1u << 12) /* the cycle wrote a position command */

typedef struct kelma_cycle_report {
  uint32_t size;       /* sizeof(kelma_cycle_report); also the stride of an array of them */
  uint32_t flags;      /* KELMA_CYCLE_* */
  uint64_t cycle;      /* counts the seat's cycles from 1 since it opened */
  int64_t timeNs;      /* monotonic time when the cycle began (as kelma_pose.timeNs) */
  int32_t state;       /* the seat's state after the cycle, as kelma_seat_get_state returns it */
  int32_t link;        /* KELMA_LINK_* */
  kelma_pose pose;     /* the pose sent, as kelma_seat_get_pose returns it after this cycle */
  int32_t targetCount; /* actuators the position command or LAN message carried: 4 or 6 (2 for a
                          BRUMLEX unit); 0 when the cycle sent no position */
  /* The actuator targets sent, after mixing and every limit, as fractions of 0 to 1 (the values
   * the position command encodes; in origin mode and a park the origin pose); the unused ones 0.
   */
  float targets[6];
  float speed, accel; /* the speed and acceleration in force (0 to 1): the last speed command's,
                         or the LAN message's (a BRUMLEX unit's carries no acceleration: 0) */
  kelma_telemetry telemetry; /* with KELMA_CYCLE_TELEMETRY, else zero */
  uint32_t profile;          /* the active profile's identity (0: none) */
  uint32_t lost;             /* reports overwritten unread just before this one */
  /* Counters since the seat opened. */
  uint64_t clamps;        /* cycles in which a cueing output was clamped at the workspace edge */
  uint64_t parks;         /* the host watchdog's parks */
  uint64_t reconnections; /* links found again after a loss */
  uint64_t safetyCuts;    /* cycles in which a safety limit cut a target (reserved: 0) */
} kelma_cycle_report;

/* The layout in C99 terms: 192 bytes, 8-byte alignment, 4 bytes of padding after `lost`. */
#define KELMA_CYCLE_CHECK(name, condition) \
  typedef char kelma_cycle_check_##name[(condition) ? 1 : -1]
KELMA_CYCLE_CHECK(size, sizeof(kelma_cycle_report) == 192);
KELMA_CYCLE_CHECK(cycle, offsetof(kelma_cycle_report, cycle) == 8);
KELMA_CYCLE_CHECK(timeNs, offsetof(kelma_cycle_report, timeNs) == 16);
KELMA_CYCLE_CHECK(state, offsetof(kelma_cycle_report, state) == 24);
KELMA_CYCLE_CHECK(pose, offsetof(kelma_cycle_report, pose) == 32);
KELMA_CYCLE_CHECK(targetCount, offsetof(kelma_cycle_report, targetCount) == 72);
KELMA_CYCLE_CHECK(targets, offsetof(kelma_cycle_report, targets) == 76);
KELMA_CYCLE_CHECK(speed, offsetof(kelma_cycle_report, speed) == 100);
KELMA_CYCLE_CHECK(telemetry, offsetof(kelma_cycle_report, telemetry) == 108);
KELMA_CYCLE_CHECK(profile, offsetof(kelma_cycle_report, profile) == 148);
KELMA_CYCLE_CHECK(lost, offsetof(kelma_cycle_report, lost) == 152);
KELMA_CYCLE_CHECK(clamps, offsetof(kelma_cycle_report, clamps) == 160);
KELMA_CYCLE_CHECK(safetyCuts, offsetof(kelma_cycle_report, safetyCuts) == 184);
KELMA_CYCLE_CHECK(info, sizeof(kelma_seat_info) == 296);
#undef KELMA_CYCLE_CHECK

/*
 * Copies the reports written since the last call (of any thread) into out[0 .. capacity - 1],
 * oldest first, and returns how many; out[0].size must be set: sizeof(kelma_cycle_report), or a
 * newer host's larger size (a multiple of 8, at most 4096), which is then the stride of the array
 * (the bytes beyond the library's report are zeroed; each report's size tells its own). Reports
 * the reader was too slow for are dropped: the next report's `lost` counts them. Never blocks
 * the update thread and allocates nothing; readers on several threads each get distinct reports.
 * -1 for a null handle or `out`, a wrong size or a capacity below 1 (flat: no instance). A closed
 * seat keeps the reports of its last run until it opens again; a destroyed one is not to be used.
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_read_cycles(kelma_seat* seat, kelma_cycle_report* out,
                                                    int capacity);
KELMA_EXTERN_C KELMA_API int kelmaReadCycles(kelma_cycle_report* out, int capacity);

/*
 * Log levels: a callback that also receives each message's level and the seat it belongs to
 * (NULL for the library-wide instance and for messages of no seat). The messages and their
 * texts are the ones kelma_log_callback and the backlog receive.
 */
#define KELMA_LOG_ERROR 0
#define KELMA_LOG_WARNING 1
#define KELMA_LOG_INFO 2
#define KELMA_LOG_DEBUG 3
typedef void (*kelma_log_level_callback)(int level, const char* message, kelma_seat* seat,
                                         void* user);
/* The handle's messages; NULL removes it. 0, or -1 for a null handle. */
KELMA_EXTERN_C KELMA_API int kelma_seat_set_log_level_callback(kelma_seat* seat,
                                                               kelma_log_level_callback callback,
                                                               void* user);
/* Every message of the library; NULL removes it. */
KELMA_EXTERN_C KELMA_API void kelma_set_log_level_callback(kelma_log_level_callback callback,
                                                           void* user);

/*
 * The class is exported with the C++ ABI of GCC and clang (Itanium: mingw-w64 on Windows, the
 * system compiler on Linux). MSVC mangles names and lays out std::string differently, so an MSVC
 * host could not link to the class, nor pass it a std::string: under _MSC_VER (MSVC, clang-cl,
 * clang --target=*-windows-msvc) this header offers the flat functions only, which every compiler
 * calls alike.
 */
#if defined(__cplusplus) && !defined(_MSC_VER)

#include <string>

namespace KELMASDK {

struct ClientContext;

class KELMA_API KELMA {
 public:
  KELMA();
  ~KELMA();
  KELMA(const KELMA&) = delete;
  KELMA& operator=(const KELMA&) = delete;

  // Finds the controller (in this thread) and starts the update thread. Returns 0, or -1 when
  // the object is open already. Throws std::system_error when no thread can be started.
  int Open();
  // Stops the update thread and waits for it. Returns 0.
  int Close();
  // Hands a copy of the packet to the update thread; never waits for a cycle. -1 for null.
  int Write(const _kelma_data_packet* packet);

  // Called on the update thread at the end of every serial cycle; null removes it.
  void SetCallbackUpdateFunction(void (*callback)());
  void SetOriginMode(bool on);
  bool GetOriginMode();
  void SetAxisProcessingMode(bool on);
  bool GetAxisProcessingMode();

  const char* GetKELMASerialNumber() const;
  int GetState();
  const char* GetVersion() const;
  bool IsRunning() const;
  int GetStatusEXT4() const;

  // Records every processed packet to the file at the UTF-8 path (see kelmaStartRecording).
  int StartRecording(const char* path);
  int StopRecording();

  // Reads, checks and applies the profile at the UTF-8 path (see kelmaLoadProfile); before Open
  // it takes the place of Open's own choice.
  int LoadProfile(const char* path);

  // Safety; see the flat functions of the same names. SetHostTimeout: 0 off, 50 to 60000 ms
  // arm the host watchdog, -1 for anything else (nothing changes).
  int SetHostTimeout(int milliseconds);
  int GetHostTimeout() const;
  bool IsParked() const;
  void SetReconnect(bool on);
  bool GetReconnect() const;
  bool IsReady() const;

  // Motion cueing; see the flat functions of the same names.
  int WriteTelemetry(const kelma_telemetry* telemetry);
  int GetPose(kelma_pose* pose) const;
  int SetCueing(const kelma_cueing* parameters);
  int GetCueing(kelma_cueing* parameters) const;
  int StopCueing();
  uint64_t GetCueingClamps() const;

  // What the object drives now and what each cycle sent; see kelmaGetSeatInfo and
  // kelmaReadCycles.
  int GetSeatInfo(kelma_seat_info* info) const;
  int ReadCycles(kelma_cycle_report* out, int capacity);

 private:
  ClientContext* context;
};

namespace Debug {
KELMA_API void Log(std::string message);
KELMA_API void LogWarning(std::string message);
KELMA_API void LogError(std::string message);
KELMA_API const char* GetBackLog();
KELMA_API uint32_t GetBackLogSize();
KELMA_API void ClearBackLog();
}  // namespace Debug

}  // namespace KELMASDK

#endif /* the class, for the Itanium C++ ABI */

#endif /* KELMA_H */

/*
 * kelma: drives a KELMA motion platform from a game or a simulation.
 *
 * The flat part of this header is plain C (C99), for C hosts and foreign-function
 * interfaces; the class interface sits behind __cplusplus, for compilers with the same C++ ABI
 * as the library (see below).
 *
 * In this order: the types every call shares; seats (kelma_seat_...), a handle for each
 * platform; finding seats and ports; the library-wide seat (kelma...), the flat calls of the
 * first releases, on one seat that the library holds itself; for tools and hosts (recordings,
 * cueing and profiles outside a seat, a controller's console); conveniences; the C++ class.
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

/* ==== The types every call shares =========================================================== */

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
 * Connection states, as kelma_seat_get_state() (kelmaGetState(), KELMA::GetState()) returns them
 * in serial mode (in LAN mode the state reads KELMA_STATE_RUNNING). -1 means that nothing is open.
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
  uint32_t flags;           /* KELMA_POSE_EDGE_*: the channels whose cue is at its edge */
  int64_t timeNs;           /* monotonic time the pose stands for: the cueing filters' own time
                               while cueing runs, else the cycle's start; 0 before the first */
  float roll, pitch, yaw;   /* rad */
  float surge, sway, heave; /* m */
} kelma_pose;

/* kelma_pose.flags: the motion cue of the channel is at its workspace edge (docs/cueing.md). */
#define KELMA_POSE_EDGE_ROLL (1u << 0)
#define KELMA_POSE_EDGE_PITCH (1u << 1)
#define KELMA_POSE_EDGE_YAW (1u << 2)
#define KELMA_POSE_EDGE_SURGE (1u << 3)
#define KELMA_POSE_EDGE_SWAY (1u << 4)
#define KELMA_POSE_EDGE_HEAVE (1u << 5)

/* The cueing parameters; kelmaGetCueing fills the defaults until kelmaSetCueing changes them. */
typedef struct kelma_cueing {
  uint32_t size;  /* sizeof(kelma_cueing) */
  uint32_t flags; /* 0; reserved */
  /* Translation, per axis x (surge), y (sway), z (heave): gain k, then the high-pass
   * s^3 / ((s + wb)(s^2 + 2 zeta wn s + wn^2)) on acceleration, double-integrated. */
  float translationGain[3]; /* k, 0 to 100; default 0.15, 0.15, 1 */
  float translationWn[3];   /* rad/s, above 0 to 200; default 2.5 */
  float translationZeta[3]; /* above 0 to 10; default 1 */
  float translationWb[3];   /* rad/s, above 0 to 200; default 0.25 */
  /* Tilt coordination: x acceleration into pitch, y into roll, through the low-pass
   * wn^2 / (s^2 + 2 zeta wn s + wn^2), then asin(a / 9.80665), then the tilt-rate limit. */
  float tiltGain;      /* 0 (no tilt) to 100; default 1 */
  float tiltWn;        /* rad/s, above 0 to 200; default 5 */
  float tiltZeta;      /* above 0 to 10; default 1 */
  float tiltRateLimit; /* rad/s, above 0 to 1; default 3 deg/s (0.05235988) */
  /* Rotation, per axis roll, pitch, yaw: the high-pass s^2 / (s + wr)^2 on the rate, integrated. */
  float rotationGain[3]; /* 0 to 100; default 1 */
  float rotationWr[3];   /* rad/s, above 0 to 200; default 2.5 */
  /* The workspace, in pose order roll, pitch, yaw, surge, sway, heave: the angle (rad, above 0
   * to pi/2) or displacement (m, above 0 to 1) that pose input 1 stands for, and a gain on each
   * channel (0 to 100). Defaults: 15 deg (0.2617994 rad), 0.10 m, gain 1. */
  float workspace[6];
  float channelGain[6];
  /* The second layout (a host built against the first passes size KELMA_CUEING_SIZE_1 and
   * leaves these as they are in use). The algorithm: KELMA_CUEING_CLASSICAL (0, the default,
   * the filters above) or KELMA_CUEING_PERCEIVED (1: the tilt steers the rider's perceived
   * specific force towards the vehicle's through the otolith model over `perceivedHorizon`
   * ahead; translation within a soft edge). The perceived mode uses tiltRateLimit, rotation*,
   * workspace and channelGain above and the fields below (docs/cueing.md). */
  uint32_t mode;
  float perceivedHorizon;      /* s, 0.05 to 10; default 2 */
  float perceivedDecay;        /* s, above 0 to 1000: the vehicle's force predicted to decay; 2 */
  float perceivedEdgeShare;    /* share of the workspace it may use, above 0 to 1; default 0.9 */
  float perceivedTiltEdgeTime; /* s, above 0 to 10: how the tilt slows towards its edge; 0.3 */
  float perceivedOnsetGain[3]; /* x, y, z: 0 to 100; default 0.1, 0.1, 1 */
  float perceivedCentreWn[3];  /* rad/s, above 0 to 50: return to centre; 0.3, 0.3, 0.5 */
  float perceivedEdgeAccel[3]; /* m/s^2, above 0 to 50: braking towards the edge; default 1 */
  float perceivedMaxAccel;     /* m/s^2, above 0 to 100: translation acceleration; default 6 */
} kelma_cueing;

#define KELMA_CUEING_CLASSICAL 0u
#define KELMA_CUEING_PERCEIVED 1u
/* The size of the first layout of kelma_cueing (up to channelGain). */
#define KELMA_CUEING_SIZE_1 144u

#define KELMA_CUEING_CHECK(name, condition) \
  typedef char kelma_cueing_check_##name[(condition) ? 1 : -1]
KELMA_CUEING_CHECK(telemetry, sizeof(kelma_telemetry) == 40);
KELMA_CUEING_CHECK(attitudePitch, offsetof(kelma_telemetry, attitudePitch) == 36);
KELMA_CUEING_CHECK(pose, sizeof(kelma_pose) == 40);
KELMA_CUEING_CHECK(timeNs, offsetof(kelma_pose, timeNs) == 8);
KELMA_CUEING_CHECK(heave, offsetof(kelma_pose, heave) == 36);
KELMA_CUEING_CHECK(cueing, sizeof(kelma_cueing) == 204);
KELMA_CUEING_CHECK(cueingFirst, offsetof(kelma_cueing, mode) == KELMA_CUEING_SIZE_1);
#undef KELMA_CUEING_CHECK

/*
 * The safety limiter's settings (docs/safety.md): per actuator a velocity limit (actuator range
 * per second), an acceleration limit (range per second squared) and a jump limit (the most a
 * target may change from one cycle to the next, in range; a larger change is ramped over the
 * following cycles), and the time within which the software stop reaches the origin.
 */
#define KELMA_SAFETY_ON (1u << 0) /* kelma_safety.flags: the limiter acts */

typedef struct kelma_safety {
  uint32_t size;         /* sizeof(kelma_safety) */
  uint32_t flags;        /* KELMA_SAFETY_ON, or 0: off */
  float velocity[6];     /* range/s, 0.05 to 100; defaults: docs/safety.md */
  float acceleration[6]; /* range/s^2, 0.5 to 100000 */
  float jump[6];         /* range per cycle, 0.001 to 1 */
  /* The software stop reaches the origin within this (s), 0.2 to 10; default 1.5. At least a
   * whole-range move under the limits: 1 / velocity + 2 velocity / acceleration + 0.05. */
  float stopTime;
} kelma_safety;

/* The safety limiter's cut counts (kelma_seat_get_safety_cuts): counts[0..5] the velocity limit
 * of actuators 1 to 6, counts[6..11] the acceleration limit, counts[12..17] the jump limit. */
#define KELMA_SAFETY_CUT_COUNTS 18

/* The software stop's states (kelma_seat_get_stop_state). */
#define KELMA_STOP_NONE 0
#define KELMA_STOP_PARKING 1
#define KELMA_STOP_HELD 2
#define KELMA_STOP_RESUMING 3

/* One seat: what kelma_seat_list found and kelma_seat_get_info tells of an open one. */
typedef struct kelma_seat_info {
  int lan;                  /* 0: a serial controller; 1: a LAN unit */
  int model;                /* controller: 0 four-axis, 1 HA, 2 six-axis, ... (-2 unknown);
                               LAN unit: 1 four-axis, 2 six-axis, 3 BRUMLEX */
  char port[64];            /* the port's name, "" for a LAN unit */
  char identification[128]; /* the reply to the identification query */
  char serial_number[64];   /* "" when it did not say, and for a LAN unit */
  char address[32];         /* a LAN unit's "a.b.c.d:port", "" for a controller */
} kelma_seat_info;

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
  uint64_t clamps;        /* cycles in which a cue channel was at its workspace edge */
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
 * Log levels: each message's level, as the level callbacks (kelma_seat_set_log_level_callback)
 * receive it with the seat the message belongs to (NULL for the library-wide seat and for
 * messages of no seat). The messages and their texts are the ones kelma_log_callback and the
 * backlog receive.
 */
#define KELMA_LOG_ERROR 0
#define KELMA_LOG_WARNING 1
#define KELMA_LOG_INFO 2
#define KELMA_LOG_DEBUG 3

/* ==== Seats ================================================================================ */

/*
 * Seats: each handle drives one platform of its own, so that one process can run several; open,
 * close, write and the rest act on it alone. A handle is an object of its own, made closed:
 * before its first open and after a close it answers as a seat that is not open, not as "no
 * instance": write, close and the setters take effect (0; kept for the next open), the state is
 * KELMA_STATE_NOT_OPEN, is_running true, is_ready false, the version "1.4.0", the serial number
 * "". A null handle gets the "no instance" answers (-1, 0, false, "", and true from
 * kelma_seat_is_running); a destroyed handle must not be used again. The library-wide seat (the
 * flat kelma... calls below) is one such seat that the library holds itself.
 *
 * Choosing the seat, before open: kelma_seat_select_serial takes only the controller that
 * answers the serial number query with that text (each listed port is asked the identification
 * and serial number queries only, never the start command), and remembers its port under that
 * number; kelma_seat_select_port opens only that port (a name as kelma_seat_list gives it, e.g.
 * "COM5" or "ttyUSB0", not a path). NULL or "" clears the choice; with none the handle finds
 * its controller as the library-wide seat does (and a LAN unit when no controller answers). A
 * chosen handle drives that controller or nothing: when none answers as chosen it ends in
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
/* Finds the controller on the calling thread (the remembered port first, then the system's
 * ports; every silent port costs up to its 500 ms reply time-out) and starts the seat's update
 * thread, which runs the start-up; it does not wait for the start-up. */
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
/* The controller's serial number ("" before the start-up has read it); a buffer of the calling
 * thread, valid until that thread's next call. */
KELMA_EXTERN_C KELMA_API const char* kelma_seat_get_serial_number(kelma_seat* seat);
/* Called on the update thread at the end of every serial cycle; NULL removes it. */
KELMA_EXTERN_C KELMA_API int kelma_seat_set_callback_update_function(kelma_seat* seat,
                                                                     void (*callback)(void));

/*
 * Safety. Each is off until the host switches it on.
 *
 * Host watchdog: when no kelma_seat_write has come for `milliseconds` while the loop runs, the
 * seat is parked (driven to its origin as origin mode does, without changing the origin mode
 * flag) until the next write, after which the origin speed and acceleration are used for one
 * second. 0 switches it off; 50 to 60000 arm it; any other value returns -1 and changes
 * nothing. kelma_seat_get_host_timeout returns the armed value, 0 when off.
 *
 * Reconnection: after a lost link (a status read timed out, the cable was pulled) the update
 * thread looks for the controller again every 2 s and starts it up afresh, instead of ending.
 * A controller that reports its actuators shut down is not reconnected.
 *
 * kelma_seat_is_ready: the start-up is over and the loop runs, so that written packets move the
 * seat; false before, while reconnecting and after the update thread has ended.
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_set_host_timeout(kelma_seat* seat, int milliseconds);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_host_timeout(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API bool kelma_seat_is_parked(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API void kelma_seat_set_reconnect(kelma_seat* seat, bool on);
KELMA_EXTERN_C KELMA_API bool kelma_seat_get_reconnect(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API bool kelma_seat_is_ready(kelma_seat* seat);

/*
 * The safety limiter (docs/safety.md): the last stage before the link. Per actuator it keeps the
 * target that goes to the wire within the kelma_safety limits. While no limit is reached the
 * targets go out unchanged, in the same cycle. Off (flags 0) until the host or a profile's
 * `safety` section switches it on; off, the wire is what it was without it.
 * kelma_seat_set_safety: -1 and nothing changed for a null pointer, a wrong size, or a value that
 * is not finite or out of its range (a backlog message names the field); the new limits act from
 * the next cycle. kelma_seat_get_safety fills the settings in use; before any set, the
 * six-actuator defaults with flags 0. kelma_safety_defaults fills the documented defaults of a
 * model with `actuators` 4 or 6, with KELMA_SAFETY_ON (-1 for another number, null or a wrong
 * size). kelma_seat_get_safety_cuts: how many cycles each limit cut each actuator's target since
 * the seat opened (KELMA_SAFETY_CUT_COUNTS entries); fills min(capacity, 18) entries and returns
 * 18, or -1 (null, capacity below 0).
 *
 * The software stop. kelma_seat_stop: the seat ramps to its origin within kelma_safety.stopTime
 * (default 1.5 s) and under the limiter's limits, then holds there and sends no motion command
 * (nor raw command) until kelma_seat_resume, whatever is written meanwhile; resume moves it from
 * the origin back to the written motion over the same time. Both only set an atomic flag and
 * wake the update thread (a futex wake on Linux, WakeByAddressAll on Windows), so they may be
 * called from any thread, from a POSIX signal handler and from a console control handler
 * (async-signal-safe); 0, or -1 for a null handle. A stop made while the link is lost or
 * reconnecting holds the seat from the first cycle after the start-up (which ends at the
 * origin). NOT an emergency stop: a seat must also have a hard-wired stop that cuts the motors'
 * power. kelma_seat_get_stop_state: KELMA_STOP_NONE, _PARKING (on the way to the origin), _HELD,
 * _RESUMING (KELMA_STOP_NONE for a null handle).
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_set_safety(kelma_seat* seat, const kelma_safety* safety);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_safety(kelma_seat* seat, kelma_safety* safety);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_safety_cuts(kelma_seat* seat, uint64_t* counts,
                                                        int capacity);
KELMA_EXTERN_C KELMA_API int kelma_seat_stop(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_resume(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_stop_state(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_safety_defaults(int actuators, kelma_safety* safety);

/*
 * Motion recording (docs/recording.md): the update thread appends every packet it processes,
 * with its time and modes, to the file at the UTF-8 path. Also started by open when the
 * environment variable KELMA_RECORD names a file; it may hold "{serial}" or "{port}": replaced
 * by the handle's chosen serial number or port (characters other than letters, digits, '-' and
 * '_' as '_'), or by "seat" and the handle's number when it has no choice. Start returns -1 when
 * a recording runs already, the file cannot be created (logged) or another seat of this process
 * (or the library-wide seat) records to it, under whatever name (logged; the file is left as it
 * is); stop returns -1 when none runs. A write that fails (full disk) logs one message and ends
 * the recording; the seat moves on.
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_start_recording(kelma_seat* seat, const char* path);
KELMA_EXTERN_C KELMA_API int kelma_seat_stop_recording(kelma_seat* seat);

/*
 * Motion cueing (docs/cueing.md).
 * kelma_seat_write_telemetry: hands the telemetry to the update thread (never waits, allocates
 * nothing, any thread); cueing is on from then until kelma_seat_stop_cueing. -1 and nothing
 * taken for a null pointer, a wrong size, a value that is not finite or beyond 1000 m/s^2,
 * 100 rad/s or 4 rad, or a null handle.
 * kelma_seat_get_pose: fills the pose the last cycle sent; works with or without cueing. -1 for
 * null or a wrong size.
 * kelma_seat_set_cueing: sets the parameters, used from the next cycle; switches nothing on. -1
 * and nothing changed for a null pointer, a wrong size or a value out of range (a backlog
 * message names the field).
 * kelma_seat_get_cueing: fills the parameters in use (the defaults until a set changes them; -1
 * for null or a wrong size).
 * kelma_seat_stop_cueing: cueing washes out to rest and ends, until the next telemetry; written
 * packets then move the seat alone. kelma_seat_get_cueing_clamps: how many cycles have had a
 * cue channel at its workspace edge since the seat opened (0 for a null handle).
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_write_telemetry(kelma_seat* seat,
                                                        const kelma_telemetry* telemetry);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_pose(kelma_seat* seat, kelma_pose* pose);
KELMA_EXTERN_C KELMA_API int kelma_seat_set_cueing(kelma_seat* seat,
                                                   const kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelma_seat_get_cueing(kelma_seat* seat, kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelma_seat_stop_cueing(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API uint64_t kelma_seat_get_cueing_clamps(kelma_seat* seat);

/*
 * Profiles (docs/profiles.md): a seat owner's JSON file of gains, inversions, limits and
 * smoothing per pose input and a range per actuator, applied on the update thread before the
 * mixing. kelma_seat_load_profile reads and checks the file at the UTF-8 path on the calling
 * thread and blends it in over a second; 0 when it is a valid profile, -1 when it is refused
 * (the message names the line and key; a profile already active stays) or the handle or path is
 * NULL. An empty path "" chooses no profile (0): the active one blends out over the same second
 * to the packets as written. Without a call, open takes the file named by KELMA_PROFILE, else
 * profiles/<program name>.json, else profiles/default.json in the remembered-port file's
 * folder. The active file is looked at once a second and a valid edit is blended in.
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_load_profile(kelma_seat* seat, const char* path);

/*
 * Messages. The handle's own messages, the same texts as in the library-wide backlog (which
 * keeps every message of every seat): the oldest 100 since the last clear, each followed by a
 * line feed; the text is also zero-terminated and stays valid until the calling thread's next
 * call of kelma_seat_get_backlog. The callbacks receive the handle's messages as they are
 * logged; NULL removes one; 0, or -1 for a null handle.
 */
KELMA_EXTERN_C KELMA_API const char* kelma_seat_get_backlog(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API unsigned int kelma_seat_get_backlog_size(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API void kelma_seat_clear_backlog(kelma_seat* seat);
KELMA_EXTERN_C KELMA_API int kelma_seat_set_log_callback(kelma_seat* seat,
                                                         kelma_log_callback callback, void* user);
typedef void (*kelma_log_level_callback)(int level, const char* message, kelma_seat* seat,
                                         void* user);
KELMA_EXTERN_C KELMA_API int kelma_seat_set_log_level_callback(kelma_seat* seat,
                                                               kelma_log_level_callback callback,
                                                               void* user);

/*
 * What an open seat is: fills `info` for the seat the handle is driving now: the port,
 * identification line, serial number and model of its controller, or the address of its LAN
 * unit. After a reconnection on another port it tells the new one. 0, or -1 for a null handle
 * or `info`, or while no loop runs: not open, still starting up, reconnecting, a LAN unit that
 * stopped acknowledging, the update thread ended.
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_get_info(kelma_seat* seat, kelma_seat_info* info);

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

/* Waits on the calling thread until the seat is ready (kelma_seat_is_ready), for at most
 * `milliseconds` (0: only looks). 1 when it is ready; 0 when the time ran out or the seat
 * stopped running first (no controller found, the link lost); -1 for a null handle or a
 * negative time. */
KELMA_EXTERN_C KELMA_API int kelma_seat_wait_ready(kelma_seat* seat, int milliseconds);

/* Which links a seat may use, before open (KELMA_SEAT_IS_OPEN while open): KELMA_LINKS_SERIAL
 * (the serial controllers only: no LAN discovery follows when none comes up), KELMA_LINKS_LAN
 * (the LAN units only: no serial port is opened, the serial start-up reports state 0 at once;
 * a handle chosen by serial number or port takes no LAN unit, so it then finds nothing) or both
 * (the default). 0, or KELMA_SEAT_BAD_ARGUMENT for another value, KELMA_SEAT_NO_INSTANCE
 * for a null handle. */
#define KELMA_LINKS_SERIAL 1
#define KELMA_LINKS_LAN 2
KELMA_EXTERN_C KELMA_API int kelma_seat_select_links(kelma_seat* seat, int links);

/* A development aid, never chosen unless asked: the handle drives a virtual controller of the
 * serial model `model` (0 four-axis, 1 HA, 2 six-axis) inside the library in place of the
 * system's ports. It answers the start-up at once (serial number "KELMA-SN-SIMULATED") and every
 * command as a controller at rest, and moves nothing; a serial or port choice is then not
 * looked for. -1 clears it. Before open; 0, KELMA_SEAT_BAD_ARGUMENT for another model number,
 * KELMA_SEAT_IS_OPEN, KELMA_SEAT_NO_INSTANCE. */
KELMA_EXTERN_C KELMA_API int kelma_seat_select_virtual(kelma_seat* seat, int model);

/*
 * The local channel: while a host has switched it on, other programs of the same user on this
 * computer (kelmactl dashboard --attach, kelmactl stop, a tool of the user's) may watch the
 * seat and park, stop or resume it; nothing else (no profile, no motion, no command). Off
 * unless switched on. On POSIX a Unix-domain socket NAME.sock in a folder of this user alone
 * ($XDG_RUNTIME_DIR/kelma, else <temporary folder>/kelma-<uid>, made 0700 and checked: a real
 * folder, this user's, mode 0700), each peer's user checked; on Windows a named pipe
 * \\.\pipe\kelma-<user SID>-NAME that grants the current user alone and refuses remote clients.
 *
 * kelma_seat_set_local_channel / kelmaSetLocalChannel: NULL switches it off; "" switches it on
 * under the program's name; else under NAME (1 to 48 ASCII letters, digits, '-', '_', '.', not
 * beginning with '.'). 0, or -1 with the reason logged (the name is taken by a running
 * channel, the folder is not private, ...): the channel is then off. A handle's channel lasts
 * until switched off or the handle is destroyed (while the seat is closed it tells
 * KELMA_STATE_NOT_OPEN); the library-wide instance's until kelmaClose.
 */
KELMA_EXTERN_C KELMA_API int kelma_seat_set_local_channel(kelma_seat* seat, const char* name);

/* ==== Finding seats and ports =============================================================== */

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

/* What one serial port answers to questions only ("d;", then "v;" and "key;" when a KELMA
 * controller identified itself; never the start command, so nothing moves), for a person who
 * looks at the ports (kelmactl ports --probe). The LAN is not asked. */
typedef struct kelma_port_answer {
  uint32_t size;            /* sizeof(kelma_port_answer) */
  int32_t answered;         /* 1: a KELMA controller answered; 0: see `reason` */
  int32_t model;            /* as kelma_seat_info.model; -2 for an identification not known */
  char model_name[32];      /* "four-axis", "HA", "six-axis", or "unknown model" */
  char identification[128]; /* the reply to "d;" */
  char firmware[64];        /* the reply to "v;"; "" when none came */
  char serial_number[64];   /* the reply to "key;"; "" when none came */
  char reason[128];         /* why no controller answered: "cannot be opened (in use, gone, or no
                               serial port)", "no answer to \"d;\"", "answered \"...\": no KELMA
                               controller" */
} kelma_port_answer;
/* Asks the port (a name as kelma_seat_list gives it) on the calling thread, within the reply
 * time-outs: 0 and `out` filled (also when nothing answered), -1 for NULL, a wrong size or a
 * name that is a path. A port held by a seat of this process is not opened ("in use"). */
KELMA_EXTERN_C KELMA_API int kelma_port_probe(const char* port, kelma_port_answer* out);

/* The remembered port (the file "kelma_default_comport.txt" in the folder "Travenor" of the
 * user's temporary folder), which an open tries first.
 * kelma_remembered_port_file: the file's UTF-8 path into `path` (cut to `size` bytes with its
 * zero); returns the path's full length in bytes, or -1 for a null buffer or a size below 1.
 * kelma_get_remembered_port: the remembered port's name into `name` (as kelma_seat_list gives
 * names); 1 when a port is remembered, 0 when none is (no file, or an empty one), -1 for a null
 * buffer or a size below 1 (a name longer than the buffer is cut).
 * kelma_set_remembered_port: makes `name` the remembered port; 0 when the file then holds it,
 * -1 for NULL, "" or a file that could not be written.
 * kelma_forget_remembered_port: removes the file; 1 when it was removed, 0 when there was none,
 * -1 when it could not be removed. */
KELMA_EXTERN_C KELMA_API int kelma_remembered_port_file(char* path, int size);
KELMA_EXTERN_C KELMA_API int kelma_get_remembered_port(char* name, int size);
KELMA_EXTERN_C KELMA_API int kelma_set_remembered_port(const char* name);
KELMA_EXTERN_C KELMA_API int kelma_forget_remembered_port(void);

/* The name of a state number ("Running", "No KELMA", ...); "Unknown state" for other numbers. */
KELMA_EXTERN_C KELMA_API const char* kelma_state_name(int state);

/* The name of a model number of kelma_seat_info ("four-axis", "six-axis", "HA", "BRUMLEX"):
 * `lan` 0 for a serial controller's number, 1 for a LAN unit's; "unknown" for other numbers. */
KELMA_EXTERN_C KELMA_API const char* kelma_model_name(int lan, int model);

/* ==== The library-wide seat ================================================================= */

/*
 * The flat functions of the first releases drive the library-wide seat: one seat that the
 * library holds itself, created by kelmaOpen and withdrawn by kelmaClose. Each does what the seat
 * call of the same name does on a handle (kelmaWrite: kelma_seat_write, kelmaGetState:
 * kelma_seat_get_state, ...), with the same return values while the seat exists. Before
 * kelmaOpen and after kelmaClose there is no instance: operations return -1 (kelmaOpen: when one
 * exists already), the setters do nothing (kelmaSetHostTimeout returns -1) and the getters return
 * 0, false or "".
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
KELMA_EXTERN_C KELMA_API const char* kelmaGetSerialNumber(void);
KELMA_EXTERN_C KELMA_API int kelmaSetCallbackUpdateFunction(void (*callback)(void));

/* The safety: host watchdog, reconnection and readiness. */
KELMA_EXTERN_C KELMA_API int kelmaSetHostTimeout(int milliseconds);
KELMA_EXTERN_C KELMA_API int kelmaGetHostTimeout(void);
KELMA_EXTERN_C KELMA_API bool kelmaIsParked(void);
KELMA_EXTERN_C KELMA_API void kelmaSetReconnect(bool on);
KELMA_EXTERN_C KELMA_API bool kelmaGetReconnect(void);
KELMA_EXTERN_C KELMA_API bool kelmaIsReady(void);

/* The safety limiter and the software stop (async-signal-safe, as kelma_seat_stop). */
KELMA_EXTERN_C KELMA_API int kelmaSetSafety(const kelma_safety* safety);
KELMA_EXTERN_C KELMA_API int kelmaGetSafety(kelma_safety* safety);
KELMA_EXTERN_C KELMA_API int kelmaGetSafetyCuts(uint64_t* counts, int capacity);

KELMA_EXTERN_C KELMA_API int kelmaStop(void);
KELMA_EXTERN_C KELMA_API int kelmaResume(void);
KELMA_EXTERN_C KELMA_API int kelmaGetStopState(void);

/* The local channel, as kelma_seat_set_local_channel; it ends with kelmaClose. */
KELMA_EXTERN_C KELMA_API int kelmaSetLocalChannel(const char* name);

/* Motion recording. */
KELMA_EXTERN_C KELMA_API int kelmaStartRecording(const char* path);
KELMA_EXTERN_C KELMA_API int kelmaStopRecording(void);

/* Motion cueing. */
KELMA_EXTERN_C KELMA_API int kelmaWriteTelemetry(const kelma_telemetry* telemetry);
KELMA_EXTERN_C KELMA_API int kelmaGetPose(kelma_pose* pose);
KELMA_EXTERN_C KELMA_API int kelmaSetCueing(const kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelmaGetCueing(kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelmaStopCueing(void);
KELMA_EXTERN_C KELMA_API uint64_t kelmaGetCueingClamps(void);

/* The profile. */
KELMA_EXTERN_C KELMA_API int kelmaLoadProfile(const char* path);

/* The library-wide backlog: every message of every seat, the oldest 100 since the last clear,
 * as kelma_seat_get_backlog. */
KELMA_EXTERN_C KELMA_API const char* kelmaGetBackLog(void);
KELMA_EXTERN_C KELMA_API unsigned int kelmaGetBackLogSize(void);
KELMA_EXTERN_C KELMA_API void kelmaClearBackLog(void);

/* What the seat is, what each cycle sent, and when it is ready. */
KELMA_EXTERN_C KELMA_API int kelmaGetSeatInfo(kelma_seat_info* info);
KELMA_EXTERN_C KELMA_API int kelmaReadCycles(kelma_cycle_report* out, int capacity);

KELMA_EXTERN_C KELMA_API int kelmaWaitReady(int milliseconds);

/* Every message of the library, of every seat and of none, as it is logged; NULL removes it. */
KELMA_EXTERN_C KELMA_API void kelma_set_log_callback(kelma_log_callback callback, void* user);
KELMA_EXTERN_C KELMA_API void kelma_set_log_level_callback(kelma_log_level_callback callback,
                                                           void* user);

/* ==== For tools and hosts ====================================================================
 * What kelmactl and other tools build on, so that they need nothing but this header. Everything
 * here is named kelma_...; docs/api.md ("For tools and hosts") describes each call.
 */

/* A motion recording read back (docs/recording.md), one record at a time: the reader holds a
 * few kilobytes whatever the file's length. */
typedef struct kelma_recording kelma_recording;

/* kelma_record.flags: the modes under which the recorded cycle ran (the file's own bits). */
#define KELMA_RECORD_ORIGIN_MODE (1u << 0)     /* origin mode was on */
#define KELMA_RECORD_AXIS_PROCESSING (1u << 1) /* axis processing was on */
#define KELMA_RECORD_LAN (1u << 2)             /* the cycle went to a LAN unit */
#define KELMA_RECORD_PARKED (1u << 3)          /* the host watchdog's park drove the seat */
#define KELMA_RECORD_GENTLE_RESUME (1u << 4)   /* origin speed and acceleration after a park */
#define KELMA_RECORD_CUEING (1u << 5)  /* motion cueing ran: telemetry and cueingPose hold */
#define KELMA_RECORD_PROFILE (1u << 6) /* a profile was active: `profile` holds its identity */
#define KELMA_RECORD_STOP_PARKING                                                              \
  (1u << 7)                               /* a software stop drove the seat towards its origin \
                                           */
#define KELMA_RECORD_SAFETY_CUT (1u << 8) /* the safety limiter held back an actuator target */
#define KELMA_RECORD_STOPPED                                           \
  (1u << 9) /* a software stop held the seat: the cycle sent no motion \
             */

/* The origin speed and acceleration that a park and the gentle resume after it send. */
#define KELMA_ORIGIN_SPEED 0.4f
#define KELMA_ORIGIN_ACCEL 0.1f

/* The actuator targets of a serial model's origin pose (0 four-axis, 1 HA, 2 six-axis, as
 * kelma_seat_info.model), which origin mode and a park send: fills `targets` (the unused ones 0)
 * and returns the model's actuator count (4, 6; 0 for a model without position commands), or -1
 * for a null pointer or a model number no controller has. */
KELMA_EXTERN_C KELMA_API int kelma_model_origin(int model, float targets[6]);

/* The packet's raw commands as the cycle sends them, in order: the `index`-th (from 0) as a
 * zero-terminated text inside packet->commandData, or NULL past the last one or for a null
 * packet. Strings that do not lie wholly inside commandData are skipped, as the cycle skips
 * them. */
KELMA_EXTERN_C KELMA_API const char* kelma_packet_command(const _kelma_data_packet* packet,
                                                          int index);

/* One record: every field the file holds. */
typedef struct kelma_record {
  uint32_t size;     /* sizeof(kelma_record) */
  uint32_t flags;    /* KELMA_RECORD_* */
  uint32_t sequence; /* counts the records of the recording from 0 */
  uint32_t profile;  /* with KELMA_RECORD_PROFILE the active profile's identity, else 0 */
  int64_t timeNs;    /* monotonic time when the cycle took the packet; never goes back */
  /* The packet as the host wrote it (with KELMA_RECORD_CUEING its pose inputs with the
   * cueing pose added: what the cycle sent). */
  _kelma_data_packet packet;
  float targets[6];    /* the actuator targets the cycle computed, after mixing and limits */
  float telemetry[8];  /* with KELMA_RECORD_CUEING: accelX .. attitudePitch as the filters held
                          them, else 0 */
  float cueingPose[6]; /* with KELMA_RECORD_CUEING: roll, pitch, yaw (rad), surge, sway, heave
                          (m) of the cueing before the workspace, else 0 */
} kelma_record;

#define KELMA_RECORD_CHECK(name, condition) \
  typedef char kelma_record_check_##name[(condition) ? 1 : -1]
KELMA_RECORD_CHECK(size, sizeof(kelma_record) == 440);
KELMA_RECORD_CHECK(packet, offsetof(kelma_record, packet) == 24);
#undef KELMA_RECORD_CHECK

/* kelma_recording_read's answers besides 1 (a record). */
#define KELMA_RECORDING_END 0 /* every byte of the file belonged to a whole record */
#define KELMA_RECORDING_CUT                                      \
  2 /* the file ends inside a record or its tail is damaged: the \
       records before were whole; kelma_recording_message says where */

/* Opens the recording at the UTF-8 path and checks its header (versions 1 to 3). NULL for a
 * null path, a file that cannot be opened, is not a regular file or is no recording of a known
 * version; `error` (when not NULL) then receives the reason, cut to `error_size` bytes with its
 * terminating zero. */
KELMA_EXTERN_C KELMA_API kelma_recording* kelma_recording_open(const char* path, char* error,
                                                               int error_size);
/* The file's format version (1 to 3), or -1 for a null reader. */
KELMA_EXTERN_C KELMA_API int kelma_recording_version(const kelma_recording* recording);
/* Reads the next record into `out` (out->size must be set to sizeof(kelma_record)): 1, or
 * KELMA_RECORDING_END after the last one, KELMA_RECORDING_CUT at a cut or damaged tail (again on
 * every later call), -1 for a null pointer, a wrong size or a read error of the system. */
KELMA_EXTERN_C KELMA_API int kelma_recording_read(kelma_recording* recording, kelma_record* out);
/* Why the tail was left off ("the file ends inside a record at record 12 (byte 1528); the 12
 * records before it are whole"), or a read error; "" otherwise. Valid until the next call on the
 * reader. */
KELMA_EXTERN_C KELMA_API const char* kelma_recording_message(const kelma_recording* recording);
/* Back to the first record: 0, or -1 for a null reader or when the system refuses. */
KELMA_EXTERN_C KELMA_API int kelma_recording_rewind(kelma_recording* recording);
/* Closes the file and frees the reader; NULL is ignored. */
KELMA_EXTERN_C KELMA_API void kelma_recording_close(kelma_recording* recording);

/* True while the last written packet waits for the update thread to take it (a tool that
 * wants every packet to be one cycle writes the next one once this is false); false for a null
 * handle. Never waits. */
KELMA_EXTERN_C KELMA_API bool kelma_seat_packet_waiting(kelma_seat* seat);

/* Replays one recorded cycle: sets axis processing and origin mode as the record ran them (a
 * parked record as origin mode: the park drove the seat to its origin), and writes its packet,
 * with the origin speed and acceleration during a gentle resume. One hand-over and one cycle:
 * the mode change goes with the packet. -1 for a null handle or record or a wrong size. */
KELMA_EXTERN_C KELMA_API int kelma_seat_write_record(kelma_seat* seat, const kelma_record* record);

/* Motion cueing outside a seat, for tools that show what parameters do (docs/cueing.md).
 * kelma_cueing_defaults: the library's default parameters into `parameters` (its size set);
 * 0, or -1 for NULL or a wrong size.
 * kelma_cueing_check: 0 when kelmaSetCueing would take the parameters; -1 otherwise, with the
 * first field out of range in `field` (e.g. "tiltWn"; "size" for a wrong size), cut to `size`
 * bytes (NULL takes no name). */
KELMA_EXTERN_C KELMA_API int kelma_cueing_defaults(kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelma_cueing_check(const kelma_cueing* parameters, char* field,
                                                int size);

/* The washout and tilt filters of a seat's cueing, alone: created at rest with parameters that
 * kelma_cueing_check takes (NULL otherwise). kelma_cueing_filter_step holds the telemetry over
 * `seconds` (the filters run in steps of 0.5 ms, as on the update thread; a rest below a step is
 * carried to the next call); 0, or -1 for NULL, a wrong size, telemetry that
 * kelmaWriteTelemetry refuses, or a time step that is negative or not finite.
 * kelma_cueing_filter_pose: the pose the filters give now (rad and m, before the workspace and
 * the channel gains), and when `tilt` is not NULL the tilt coordination's part of it (roll and
 * pitch; the other fields 0); both with their size set. 0, or -1.
 * kelma_cueing_filter_seat: the pose a seat is given from the filters: each channel through the
 * workspace's soft edge, as on the update thread without a profile (rad and m, within the
 * workspace), with KELMA_POSE_EDGE_* set for the channels at their edge. 0, or -1. */
typedef struct kelma_cueing_filter kelma_cueing_filter;
KELMA_EXTERN_C KELMA_API kelma_cueing_filter* kelma_cueing_filter_create(
    const kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelma_cueing_filter_step(kelma_cueing_filter* filter,
                                                      const kelma_telemetry* telemetry,
                                                      double seconds);
KELMA_EXTERN_C KELMA_API int kelma_cueing_filter_pose(const kelma_cueing_filter* filter,
                                                      kelma_pose* pose, kelma_pose* tilt);
KELMA_EXTERN_C KELMA_API int kelma_cueing_filter_seat(const kelma_cueing_filter* filter,
                                                      kelma_pose* seat);
KELMA_EXTERN_C KELMA_API void kelma_cueing_filter_destroy(kelma_cueing_filter* filter);

/* A seat owner's profile (docs/profiles.md) outside a seat, for tools that check, show and
 * draw one. kelma_profile_open reads and checks the file at the UTF-8 path as kelmaLoadProfile
 * does, and always gives a reader (NULL only for a null path or no memory):
 * kelma_profile_valid: 1 when the profile is valid, 0 when it is refused, -1 for NULL.
 * kelma_profile_refusal: why it is refused, naming the line and the key where there is one; "".
 * kelma_profile_unknown_keys: the keys the library does not know ("" for none), also of a
 * refused profile.
 * kelma_profile_json: a valid profile with every key written out (its defaults filled in), as
 * the library reads it; "" for a refused one. kelma_profile_json(NULL): a profile with every
 * key at its default and a cueing section of the cueing defaults (a starting point).
 * The texts stay valid until the reader is closed (the NULL one for ever).
 * kelma_profile_get_cueing: the cueing parameters of the profile's cueing section into
 * `parameters` (its size set): 1; 0 and the defaults when it has none; -1 for NULL, a wrong size
 * or a refused profile.
 * kelma_profile_step: applies the profile's input shaping (invert, input limit, deadband, gain,
 * smoothing, rate limit) to a pose in packet order (roll, pitch, yaw, heave, sway, surge) as one
 * cycle `seconds` after the previous one; the evaluator starts at rest at 0 with the profile
 * fully in (no blend). 0, or -1 for NULL, a refused profile, or a time step that is negative or
 * not finite. kelma_profile_settled: 1 when another step with the same pose would change nothing.
 * kelma_profile_reset: back to rest at 0.
 * kelma_profile_choose: the profile an open takes for the host program `program` (its file name
 * without folder or ".exe"; NULL or "" for none), found without changing anything: KELMA_PROFILE,
 * else <program>.json, else default.json, in the profiles folder (kelma_profile_folder) or else
 * in the old one of the temporary folder. 1 with its path; 2 with its path when it lies only in
 * the old folder (the next open copies it over); 0 when there is none; -1 for a null buffer or
 * a size below 1. The path is cut to `size` with its zero. */
typedef struct kelma_profile kelma_profile;
KELMA_EXTERN_C KELMA_API kelma_profile* kelma_profile_open(const char* path);
KELMA_EXTERN_C KELMA_API int kelma_profile_valid(const kelma_profile* profile);
KELMA_EXTERN_C KELMA_API const char* kelma_profile_refusal(const kelma_profile* profile);
KELMA_EXTERN_C KELMA_API const char* kelma_profile_unknown_keys(const kelma_profile* profile);
KELMA_EXTERN_C KELMA_API const char* kelma_profile_json(const kelma_profile* profile);
KELMA_EXTERN_C KELMA_API int kelma_profile_get_cueing(const kelma_profile* profile,
                                                      kelma_cueing* parameters);
KELMA_EXTERN_C KELMA_API int kelma_profile_step(kelma_profile* profile, float pose[6],
                                                double seconds);
KELMA_EXTERN_C KELMA_API int kelma_profile_settled(const kelma_profile* profile);
KELMA_EXTERN_C KELMA_API int kelma_profile_reset(kelma_profile* profile);
KELMA_EXTERN_C KELMA_API void kelma_profile_close(kelma_profile* profile);
KELMA_EXTERN_C KELMA_API int kelma_profile_choose(const char* program, char* path, int size);

/* The profiles (docs/profiles.md). kelma_profile_folder writes the UTF-8 path of the user's
 * lasting profiles folder (%APPDATA%\kelma\profiles; $XDG_CONFIG_HOME/kelma/profiles or
 * ~/.config/kelma/profiles), without a trailing separator, and returns its length in bytes (the
 * buffer holds it when the length is below `capacity`); -1 when the system names no such
 * folder. The folder may not exist yet. kelma_profile_check reads and checks the profile at the
 * UTF-8 path as kelma_seat_load_profile would, applying nothing: 0 when it is valid, -1 when it
 * is refused; `message` (up to capacity - 1 bytes, may be NULL) receives why, with the line and
 * key where there are ones, or "" when valid. */
KELMA_EXTERN_C KELMA_API int kelma_profile_folder(char* buffer, int capacity);
KELMA_EXTERN_C KELMA_API int kelma_profile_check(const char* path, char* message, int capacity);

/* A controller's console, for a person who sends it raw commands (kelmactl send): finds the
 * controller on the calling thread as a seat would (only the port `port`, as kelma_seat_list
 * names it; or only the controller with the serial number `serial`, its port remembered under
 * the number; both NULL: the remembered port, then the system's ports) and runs the library's
 * start-up on it, return to origin included. The link is then the console's alone: no update
 * thread sends anything on it. Blocks the calling thread for the search and the start-up.
 * kelma_console_open: NULL for no memory, a port name that is a path or a serial number the
 * seats refuse; else a console, also when nothing started (see kelma_console_state).
 * kelma_console_state: the start-up's state (KELMA_STATE_*; above KELMA_STATE_INITIAL when the
 * controller takes commands), -1 for NULL.
 * kelma_console_send: writes the command's bytes exactly ("usb;" is answered by the link
 * itself); 0, or -1 for NULL or a console whose controller did not start.
 * kelma_console_receive: the next reply line into `line` (cut to `size` with its zero): 1; 0
 * when none came within the link's reply time-out (0.5 s; 15 s after "c;" and "key;"); -1 for
 * NULL, a size below 1 or a console whose controller did not start.
 * kelma_console_close: closes the port and frees the console (NULL is ignored). */
typedef struct kelma_console kelma_console;
KELMA_EXTERN_C KELMA_API kelma_console* kelma_console_open(const char* port, const char* serial);
KELMA_EXTERN_C KELMA_API int kelma_console_state(const kelma_console* console);
KELMA_EXTERN_C KELMA_API int kelma_console_send(kelma_console* console, const char* command);
KELMA_EXTERN_C KELMA_API int kelma_console_receive(kelma_console* console, char* line, int size);
KELMA_EXTERN_C KELMA_API void kelma_console_close(kelma_console* console);

/* A client of a seat's local channel (kelma_seat_set_local_channel), from another process of
 * the same user: it watches the seat and may park, stop or resume it, nothing else. */
typedef struct kelma_channel kelma_channel;

typedef struct kelma_channel_status {
  uint32_t size;          /* sizeof(kelma_channel_status), set by the caller */
  int state;              /* as kelma_seat_get_state */
  int stop_state;         /* KELMA_STOP_... */
  int ready;              /* as kelma_seat_is_ready */
  int parked;             /* as kelma_seat_is_parked (the host watchdog) */
  int origin_mode;        /* as kelma_seat_get_origin_mode */
  int running;            /* as kelma_seat_is_running */
  uint64_t cycles;        /* the cycle reports the seat has written since the channel began */
  char serial_number[64]; /* as kelma_seat_get_serial_number */
  char name[56];          /* the channel's name */
} kelma_channel_status;

#define KELMA_CHANNEL_PARK 1   /* origin mode on, as kelma_seat_set_origin_mode */
#define KELMA_CHANNEL_STOP 2   /* the software stop, as kelma_seat_stop */
#define KELMA_CHANNEL_RESUME 3 /* origin mode off and kelma_seat_resume */

/* This user's channels: their names, each followed by '\n', into `names` (cut to size - 1
 * bytes, zero-terminated); returns how many there are. */
KELMA_EXTERN_C KELMA_API int kelma_channel_list(char* names, int size);
/* Connects to the channel NAME and waits (at most 1 s) for its first status; NULL with the
 * reason in `why` (cut to why_size - 1 bytes; `why` may be NULL) when there is none, it refuses,
 * or it is served by another user. */
KELMA_EXTERN_C KELMA_API kelma_channel* kelma_channel_open(const char* name, char* why,
                                                           int why_size);
KELMA_EXTERN_C KELMA_API void kelma_channel_close(kelma_channel* channel);
/* The latest status: 0, or -1 once the channel has closed (the host ended or switched it off;
 * `status` then holds the last one). -2 for a null argument or a wrong size. */
KELMA_EXTERN_C KELMA_API int kelma_channel_get_status(kelma_channel* channel,
                                                      kelma_channel_status* status);
/* As kelma_seat_get_info, for the channel's seat: -1 while no loop runs or once closed. */
KELMA_EXTERN_C KELMA_API int kelma_channel_get_info(kelma_channel* channel, kelma_seat_info* info);
/* As kelma_seat_read_cycles (out[0].size the stride): the reports since the last read; a
 * report's `lost` counts those this client missed (it read too slowly, or the host's side
 * dropped them when this client's queue was full). */
KELMA_EXTERN_C KELMA_API int kelma_channel_read_cycles(kelma_channel* channel,
                                                       kelma_cycle_report* out, int capacity);
/* The next message the seat logged: 1 (its level in *level, its text in `text`, cut to
 * size - 1 bytes), 0 when none waits, -1 when none waits and the channel has closed. */
KELMA_EXTERN_C KELMA_API int kelma_channel_read_message(kelma_channel* channel, int* level,
                                                        char* text, int size);
/* KELMA_CHANNEL_PARK, _STOP or _RESUME: 0 when sent, -1 when the channel has closed or the
 * request is none of these. */
KELMA_EXTERN_C KELMA_API int kelma_channel_request(kelma_channel* channel, int request);

/* ==== end of the part for tools and hosts ==================================================== */

/* ==== Conveniences for hosts ================================================================ */

/*
 * Initialisers of the structs that start with their own size: the size set, every other field
 * 0, e.g. `kelma_telemetry telemetry = KELMA_TELEMETRY_INIT;` (C and C++, in a function; quiet
 * under -Wextra). For the cueing parameters in use, or their defaults, follow KELMA_CUEING_INIT
 * with kelma_seat_get_cueing.
 */
#ifdef __cplusplus
#define KELMA_ZEROED_ \
  {}
#else
#define KELMA_ZEROED_ \
  { 0 }
#endif
#define KELMA_SIZED_INIT_(type)          \
  static inline type type##_init(void) { \
    type value = KELMA_ZEROED_;          \
    value.size = (uint32_t)sizeof(type); \
    return value;                        \
  }
KELMA_SIZED_INIT_(kelma_telemetry)
KELMA_SIZED_INIT_(kelma_pose)
KELMA_SIZED_INIT_(kelma_cueing)
KELMA_SIZED_INIT_(kelma_cycle_report)
#undef KELMA_SIZED_INIT_
#undef KELMA_ZEROED_
#define KELMA_TELEMETRY_INIT kelma_telemetry_init()
#define KELMA_POSE_INIT kelma_pose_init()
#define KELMA_CUEING_INIT kelma_cueing_init()
#define KELMA_CYCLE_REPORT_INIT kelma_cycle_report_init()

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

  // The safety limiter and the software stop; see the flat functions of the same names.
  int SetSafety(const kelma_safety* safety);
  int GetSafety(kelma_safety* safety) const;
  int GetSafetyCuts(uint64_t* counts, int capacity) const;
  int Stop() noexcept;
  int Resume() noexcept;
  int GetStopState() const noexcept;
  // The local channel; see kelma_seat_set_local_channel.
  int SetLocalChannel(const char* name);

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

#!/bin/sh
# Runs the Windows test program of the real DLL under Wine, with native controller simulators
# on COM ports of a prefix that this script alone uses:
#   KELMA_E2E_FOUR   a four-axis controller,
#   KELMA_E2E_SIX    a six-axis one,
#   KELMA_E2E_LOST   one whose status code is 0 (communication lost),
#   KELMA_E2E_EXT    one whose EXT4 field reads -1,
#   KELMA_E2E_NONE   a port with nothing behind it,
#   KELMA_E2E_WATCH  a four-axis controller for the host watchdog's cases,
#   KELMA_E2E_PLUG   a four-axis controller for the reconnection's cases,
#   KELMA_E2E_RECORDING  a four-axis controller for the recording's cases,
#   KELMA_E2E_BUTTONS    one that sends button reports for ever from "p33808080;" on,
#   KELMA_E2E_TRICKLE    one that trickles a byte every 10 ms from "p33808080;" on,
#   KELMA_E2E_NULLS      one that answers its first position command with a null byte every 50 ms,
#   KELMA_E2E_SEAT_A, KELMA_E2E_SEAT_B  two controllers with serial numbers of their own
#                    (KELMA-SN-000701, KELMA-SN-000802) for the seat handles' cases,
#   KELMA_E2E_PROFILE, KELMA_E2E_PROFILE_SEAT  four-axis controllers for the profile's cases
#                    (the library-wide call, a seat handle).
#   KELMA_E2E_REPORTS    a six-axis controller for the seat info and the cycle reports.
# Each simulator writes the commands it receives to KELMA_E2E_LOGS\<port>.log, which the
# program reads through Wine's Z: drive, and obeys the lines that the program appends to
# KELMA_E2E_LOGS\<port>.control (unplug, plug: a new terminal behind the same COM port).
#
# With no serial controller the library falls back to LAN discovery and pings every interface
# that Wine lists, and walks the COM ports that Wine maps from the host's serial devices. So this
# script runs in the test sandbox (tests/sandbox/sandbox-run.sh --net): a network namespace that
# holds only loopback and a /dev without the host's serial devices (KELMA_SANDBOX=1), and the
# prefix gets a wineserver of its own inside it.
# Usage: run.sh SIMULATOR WINE_RUN PREFIX WORKDIR DLL_DIR PROGRAM [ARGS...]
set -eu
sim=$1 winerun=$2 prefix=$(realpath -m "$3") work=$(realpath -m "$4") dlldir=$(realpath -m "$5")
shift 5
mkdir -p "$work"
rm -f "$work"/*.log "$work"/*.control

. "$(dirname "$0")/../../tools/controller_sim/start-simulator.sh"
trap kelma_stop_simulators EXIT INT TERM

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  echo "run.sh: to be run through tests/sandbox/sandbox-run.sh --net" >&2
  exit 1
fi
export WINEPREFIX="$prefix"

# Runs the program (or any Windows command) in the prefix with a wineserver of its own.
run() {
  "$(dirname "$0")/../sandbox/wine-own-server.sh" "$winerun" "$prefix" "$@"
}

# A new prefix is booted before any simulator is linked into it: Wine's set-up hangs when it
# finds a dosdevices folder already there.
if [ ! -f "$prefix/.kelma-ready" ]; then
  rm -rf "$prefix"
  run cmd /c exit
fi

# Inside the sandbox Wine finds no serial device of the host to name COM1, COM2, ...; the
# simulators' ports lie above the numbers it would use, so the port walk never finds a
# simulator by itself.
base=10

# One simulator on COM<number>; the commands it receives go to COM<number>.log.
start() {
  number=$1
  shift
  : >"$work/COM$number.control"
  kelma_start_simulator "$work/COM$number.log" "$sim" --log-commands \
    --link "$prefix/dosdevices/com$number" --control "$work/COM$number.control" "$@"
  echo "COM$number: $kelma_terminal"
}

start $base
start $((base + 1)) --id KELMA6-DEVICE
start $((base + 2)) --status 0
start $((base + 3)) --ext -001
rm -f "$prefix/dosdevices/com$((base + 4))"
start $((base + 5))
start $((base + 6))
start $((base + 7))
start $((base + 8)) --endless 'p33808080;=KELMA-BUTTON\r\n'
start $((base + 9)) --endless 'p33808080;=x' --endless-every 10
# From the first position command on, a null byte every 50 ms and no reply.
start $((base + 15)) --endless 'p=\0' --endless-every 50
start $((base + 16)) --serial KELMA-SN-000701
start $((base + 17)) --serial KELMA-SN-000802
start $((base + 20))
start $((base + 21))
start $((base + 22)) --id KELMA6-DEVICE

export KELMA_E2E_FOUR=COM$base KELMA_E2E_SIX=COM$((base + 1)) KELMA_E2E_LOST=COM$((base + 2))
export KELMA_E2E_EXT=COM$((base + 3)) KELMA_E2E_NONE=COM$((base + 4))
export KELMA_E2E_WATCH=COM$((base + 5)) KELMA_E2E_PLUG=COM$((base + 6))
export KELMA_E2E_RECORDING=COM$((base + 7))
export KELMA_E2E_BUTTONS=COM$((base + 8)) KELMA_E2E_TRICKLE=COM$((base + 9))
export KELMA_E2E_NULLS=COM$((base + 15))
export KELMA_E2E_SEAT_A=COM$((base + 16)) KELMA_E2E_SEAT_B=COM$((base + 17))
export KELMA_E2E_PROFILE=COM$((base + 20)) KELMA_E2E_PROFILE_SEAT=COM$((base + 21))
export KELMA_E2E_REPORTS=COM$((base + 22))
export KELMA_E2E_LOGS="$(windows_path "$work")"
# What a recording may not be written to: a FIFO, a symbolic link to a file, a folder.
rm -rf "$work/record" && mkdir -p "$work/record/dir" && mkfifo "$work/record/fifo"
echo "not to be emptied" >"$work/record/theirs" && ln -s theirs "$work/record/link"
export KELMA_E2E_RECORD="$(windows_path "$work/record")"
# kelma.dll is loaded from the build folder, not copied next to the program.
export WINEPATH="$(windows_path "$dlldir")"

run "$@"

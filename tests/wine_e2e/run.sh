#!/bin/sh
# Runs the Windows test program of the real DLL under Wine, with native controller simulators
# on COM ports of a prefix that this script alone uses:
#   KELMA_E2E_FOUR   a four-axis controller,
#   KELMA_E2E_SIX    a six-axis one,
#   KELMA_E2E_LOST   one whose status code is 0 (communication lost),
#   KELMA_E2E_EXT    one whose EXT4 field reads -1,
#   KELMA_E2E_NONE   a port with nothing behind it.
# Each simulator writes the commands it receives to KELMA_E2E_LOGS\<port>.log, which the
# program reads through Wine's Z: drive.
#
# With no serial controller the library falls back to LAN discovery and pings every interface
# that Wine lists, so the program runs in a network namespace that holds only loopback, with
# the prefix's wineserver inside it (KELMA_NETNS=1). The namespace has its own mounts as well:
# the host's serial devices, which Wine lists as COM ports and the library's port walk would
# send to, are covered by /dev/null there (KELMA_E2E_HOST_PORTS_HIDDEN=1). Where no namespace
# may be made, the program runs outside one and skips the case that needs it.
# Usage: run.sh SIMULATOR WINE_RUN PREFIX WORKDIR DLL_DIR PROGRAM [ARGS...]
set -eu
sim=$1 winerun=$2 prefix=$(realpath -m "$3") work=$(realpath -m "$4") dlldir=$(realpath -m "$5")
shift 5
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$work"
rm -f "$work"/*.log

. "$(dirname "$0")/../../tools/controller_sim/start-simulator.sh"
trap kelma_stop_simulators EXIT INT TERM

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# Runs in the namespace: loopback up, host serial devices covered, then the program with a
# wineserver of its own; a server left running for the prefix is shut down first.
inside='
  ip link set lo up || exit 1
  hidden=1
  for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$device" ] || continue
    mount --bind /dev/null "$device" 2>/dev/null || hidden=0
  done
  export KELMA_E2E_HOST_PORTS_HIDDEN=$hidden
  server=$1 winerun=$2 prefix=$3
  shift 3
  "$server" -k 2>/dev/null
  "$winerun" "$prefix" "$@"
  rc=$?
  "$server" -k 2>/dev/null
  exit $rc'

export WINEPREFIX="$prefix"
netns=
for flags in -nm -rnm; do
  if unshare $flags sh -c 'ip link set lo up' 2>/dev/null; then
    netns=$flags
    break
  fi
done

# Runs the program (or any Windows command) in the prefix, in the namespace where there is one.
run() {
  if [ -n "$netns" ]; then
    KELMA_NETNS=1 unshare $netns sh -c "$inside" wine-e2e "$server" "$winerun" "$prefix" "$@"
  else
    "$server" -k 2>/dev/null || true
    "$winerun" "$prefix" "$@" && rc=0 || rc=$?
    "$server" -k 2>/dev/null || true
    return $rc
  fi
}

# A new prefix is booted before any simulator is linked into it: Wine's set-up hangs when it
# finds a dosdevices folder already there.
if [ ! -f "$prefix/.kelma-ready" ]; then
  rm -rf "$prefix"
  run cmd /c exit
fi

# Wine names the host's serial devices COM1, COM2, ... at every session start and lists only
# those (and the ports of its registry) for the library's port walk; the simulators' ports lie
# above them, so the walk never finds a simulator by itself.
host_ports=$(ls -d /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* 2>/dev/null | wc -l)
base=$((host_ports + 10))

# One simulator on COM<number>; the commands it receives go to COM<number>.log.
start() {
  number=$1
  shift
  kelma_start_simulator "$work/COM$number.log" "$sim" --log-commands \
    --link "$prefix/dosdevices/com$number" "$@"
  echo "COM$number: $kelma_terminal"
}

start $base
start $((base + 1)) --id KELMA6-DEVICE
start $((base + 2)) --status 0
start $((base + 3)) --ext -001
rm -f "$prefix/dosdevices/com$((base + 4))"

export KELMA_E2E_FOUR=COM$base KELMA_E2E_SIX=COM$((base + 1)) KELMA_E2E_LOST=COM$((base + 2))
export KELMA_E2E_EXT=COM$((base + 3)) KELMA_E2E_NONE=COM$((base + 4))
export KELMA_E2E_LOGS="$(windows_path "$work")"
# kelma.dll is loaded from the build folder, not copied next to the program.
export WINEPATH="$(windows_path "$dlldir")"

if [ -z "$netns" ]; then
  echo "run.sh: no network namespace may be made here (unshare -nm and -rnm refused);" \
    "running outside one, without the case that has no controller" >&2
fi
rc=0
run "$@" || rc=$?
exit $rc

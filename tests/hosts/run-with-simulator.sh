#!/bin/sh
# Runs a host program (an example, a binding's tests) that opens the native library the way a
# user's program would, against the controller simulator:
#   - the simulator plays a four-axis controller on a pseudo-terminal and writes every command it
#     receives to $KELMA_SIM_LOG, one a line;
#   - the library finds it through the remembered-port file of a private temporary folder
#     ($TMPDIR), so the user's own file is neither read nor written;
#   - the program runs in a network namespace that holds only loopback, with mounts of its own in
#     which the host's serial devices are covered by /dev/null, so neither the LAN fallback nor
#     the port walk can reach anything real.
# Where no namespace may be made, the program does not run and the script fails.
# Usage: run-with-simulator.sh SIMULATOR [--sim-arg ARG]... -- PROGRAM [ARGS...]
set -eu
sim=$1
shift
sim_args=
while [ "$1" = --sim-arg ]; do
  sim_args="$sim_args $2"
  shift 2
done
[ "$1" = -- ] && shift

work=$(mktemp -d)
. "$(dirname "$0")/../../tools/controller_sim/start-simulator.sh"
cleanup() {
  kelma_stop_simulators
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck disable=SC2086
kelma_start_simulator "$work/commands.log" "$sim" --log-commands $sim_args
mkdir -m 700 "$work/tmp" "$work/tmp/Travenor"
printf '%s' "${kelma_terminal#/dev/}" >"$work/tmp/Travenor/kelma_default_comport.txt"

inside='
  ip link set lo up || exit 1
  for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$device" ] || continue
    mount --bind /dev/null "$device" || exit 1
  done
  exec "$@"'
for flags in -nm -rnm; do
  if unshare $flags sh -c 'ip link set lo up' 2>/dev/null; then
    rc=0
    TMPDIR=$work/tmp KELMA_SIM_LOG=$work/commands.log KELMA_NETNS=1 \
      unshare $flags sh -c "$inside" host-run "$@" || rc=$?
    exit $rc
  fi
done
echo "run-with-simulator: no network namespace may be made here (unshare -nm and -rnm refused)" >&2
exit 1

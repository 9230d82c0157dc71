#!/bin/sh
# Runs a host program (an example, a binding's tests) that opens the native library the way a
# user's program would, against the controller simulator:
#   - the simulator plays a four-axis controller on a pseudo-terminal and writes every command it
#     receives to $KELMA_SIM_LOG, one a line;
#   - the library finds it through the remembered-port file of a private temporary folder
#     ($TMPDIR), so the user's own file is neither read nor written;
#   - the program runs in the test sandbox (tests/sandbox/sandbox-run.sh --net): a network
#     namespace that holds only loopback and a /dev without the host's serial devices, so neither
#     the LAN fallback nor the port walk can reach anything real.
# Where no sandbox may be made, the program does not run and the script exits with 77 (skipped).
# Usage: run-with-simulator.sh SIMULATOR [--sim-arg ARG]... -- PROGRAM [ARGS...]
set -eu
if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  exec "$(dirname "$0")/../sandbox/sandbox-run.sh" --net "$0" "$@"
fi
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

TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config KELMA_SIM_LOG=$work/commands.log "$@" && rc=0 || rc=$?
exit $rc

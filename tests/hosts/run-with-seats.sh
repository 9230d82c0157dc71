#!/bin/sh
# Runs a host program that drives two seats at once through seat handles, against two controller
# simulators with serial numbers of their own, in the test sandbox (see run-with-simulator.sh):
#   - KELMA_SEAT_SERIAL: the first controller's serial number; the library finds it through the
#     remembered-port file of that number in a private temporary folder ($TMPDIR);
#   - KELMA_SEAT_PORT: the second controller's port, as the library names it (pts/N);
# The host is to pitch the first seat fully up and the second fully down. Afterwards each
# controller must have received its own position command and never the other's, and no
# controller any start command but its own seat's one.
# Usage: run-with-seats.sh SIMULATOR -- PROGRAM [ARGS...]
set -eu
if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  exec "$(dirname "$0")/../sandbox/sandbox-run.sh" --net "$0" "$@"
fi
sim=$1
shift
[ "$1" = -- ] && shift

work=$(mktemp -d)
. "$(dirname "$0")/../../tools/controller_sim/start-simulator.sh"
cleanup() {
  kelma_stop_simulators
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

serial=KELMA-SN-000101
kelma_start_simulator "$work/first.log" "$sim" --log-commands --serial "$serial"
first=${kelma_terminal#/dev/}
kelma_start_simulator "$work/second.log" "$sim" --log-commands --serial KELMA-SN-000202
second=${kelma_terminal#/dev/}
mkdir -m 700 "$work/tmp" "$work/tmp/Travenor"
printf '%s' "$first" >"$work/tmp/Travenor/kelma_comport_$serial.txt"

TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config KELMA_SEAT_SERIAL=$serial KELMA_SEAT_PORT=$second "$@" && rc=0 || rc=$?
[ $rc -eq 0 ] || exit $rc

up='p03FCFC80;'
down='pFC030380;'
check() { # LOG WANTED UNWANTED NAME
  if ! grep -qx "$2" "$1"; then
    echo "run-with-seats: the $4 controller never received $2" >&2
    exit 1
  fi
  if grep -qx "$3" "$1"; then
    echo "run-with-seats: the $4 controller received the other seat's $3" >&2
    exit 1
  fi
  if [ "$(grep -cx 'c;' "$1")" -ne 1 ]; then
    echo "run-with-seats: the $4 controller received $(grep -cx 'c;' "$1") start commands" >&2
    exit 1
  fi
}
check "$work/first.log" "$up" "$down" first
check "$work/second.log" "$down" "$up" second
echo "run-with-seats: each controller moved its own seat"

#!/bin/sh
# Runs the Windows build of wire_latency under Wine against native controller simulators on COM
# ports of a prefix that this script alone uses: COM10 replies at once, COM11 byte by byte at
# 115200 baud; each logs the commands it reads with their times. Then the LAN part too.
# To be run in the test sandbox, so that Wine maps no serial device of the host and the LAN
# unit's ports are the namespace's own:
#   tests/sandbox/sandbox-run.sh --net bench/wire_latency/wine-serial.sh \
#     SIMULATOR PREFIX WORKDIR build/windows/bench/wire_latency/wire_latency.exe [seconds]
set -eu
here=$(dirname "$0")
sim=$1 prefix=$(realpath -m "$2") work=$(realpath -m "$3") program=$4
shift 4
if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  echo "wine-serial.sh: to be run through tests/sandbox/sandbox-run.sh --net" >&2
  exit 1
fi
mkdir -p "$work"
rm -f "$work"/*.log
. "$here/../../tools/controller_sim/start-simulator.sh"
trap kelma_stop_simulators EXIT INT TERM
winerun=$here/../../tools/wine/wine-run
run() { "$here/../../tests/sandbox/wine-own-server.sh" "$winerun" "$prefix" "$@"; }
export WINEPREFIX="$prefix"
# A new prefix is booted before any simulator is linked into it.
if [ ! -f "$prefix/.kelma-ready" ]; then
  rm -rf "$prefix"
  run cmd /c exit
fi
kelma_start_simulator "$work/COM10.log" "$sim" --log-commands --log-times \
  --link "$prefix/dosdevices/com10"
kelma_start_simulator "$work/COM11.log" "$sim" --log-commands --log-times --baud 115200 \
  --link "$prefix/dosdevices/com11"
export KELMA_WIRE_AT_ONCE=COM10 KELMA_WIRE_BAUD=COM11
export KELMA_WIRE_LOGS="$(printf 'Z:%s' "$work" | tr / '\\')"
run "$program" "$@"

#!/bin/sh
# Runs read_cost.exe of several builds in turns under Wine against native controller simulators
# on COM ports of a prefix that this script alone uses: COM10 replies at once, COM11 byte by byte
# at 115200 baud, COM12 in pieces of 12 bytes 1042 µs apart. Each FOLDER holds a copy of
# read_cost.exe beside the kelma.dll of one build (the program's own folder is searched first).
# To be run in the test sandbox, so that Wine maps no serial device of the host:
#   tests/sandbox/sandbox-run.sh --net bench/read_cost/wine-read-cost.sh \
#     SIMULATOR PREFIX WORKDIR ROUNDS WINDOW FOLDER...
set -eu
here=$(dirname "$0")
sim=$1 prefix=$(realpath -m "$2") work=$(realpath -m "$3") rounds=$4 window=$5
shift 5
if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  echo "wine-read-cost.sh: to be run through tests/sandbox/sandbox-run.sh --net" >&2
  exit 1
fi
mkdir -p "$work"
rm -f "$work"/*.log
. "$here/../../tools/controller_sim/start-simulator.sh"
trap kelma_stop_simulators EXIT INT TERM
winerun=$here/../../tools/wine/wine-run
run() { "$here/../../tests/sandbox/wine-own-server.sh" "$winerun" "$prefix" "$@"; }
export WINEPREFIX="$prefix"
if [ ! -f "$prefix/.kelma-ready" ]; then
  rm -rf "$prefix"
  run cmd /c exit
fi
kelma_start_simulator "$work/COM10.log" "$sim" --link "$prefix/dosdevices/com10"
kelma_start_simulator "$work/COM11.log" "$sim" --baud 115200 --link "$prefix/dosdevices/com11"
kelma_start_simulator "$work/COM12.log" "$sim" --pieces 12,1042 --link "$prefix/dosdevices/com12"
r=0
while [ "$r" -lt "$rounds" ]; do
  for port in COM10 COM11 COM12; do
    for folder in "$@"; do
      printf '%s ' "$(basename "$folder")"
      run "$folder/read_cost.exe" "$port" "$window"
    done
  done
  r=$((r + 1))
done

#!/bin/sh
# Runs the Windows protocol tests under Wine against simulated controllers on COM ports of the
# build's Wine prefix, one controller per start-up path:
#   COM11 ready at once          COM12 "ECAN-ERROR", then ready   COM13 locked
#   COM14 six-axis               COM15 HA                         COM16 "KELMA-DEVICE " (near miss)
#   COM17 return to origin begun, then silent                     COM18 no serial number
#   COM19 ready, status code 7 with "-EXT4-" 0012
# Usage: run-with-controllers.sh SIMULATOR WINE_RUN PREFIX FOLDER PROGRAM [ARGS...]
set -eu
sim=$1 winerun=$2 prefix=$3 folder=$4
shift 4
mkdir -p "$folder" "$prefix/dosdevices"

. "$(dirname "$0")/../../../tools/controller_sim/start-simulator.sh"
trap kelma_stop_simulators EXIT INT TERM

# One simulator on COM<n>.
start() {
  n=$1
  shift
  kelma_start_simulator "$folder/com$n.out" "$sim" --link "$prefix/dosdevices/com$n" "$@"
}

start 11
start 12 --reply 'c;=ECAN-ERROR\r\n'
start 13 --start KELMA-LOCKED
start 14 --id KELMA6-DEVICE
start 15 --id KELMAHA-DEVICE
start 16 --id 'KELMA-DEVICE '
start 17 --start KELMA-RTO-START
start 18 --silent-for 'key;'
start 19 --status 7 --ext 0012

"$winerun" "$prefix" "$@"

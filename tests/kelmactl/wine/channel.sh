#!/bin/sh
# The local channel under Wine, on a named pipe: kelmactl.exe dashboard drives a controller
# simulator on COM45 of the prefix with its demo motion and the channel on; channel_check.py
# then runs kelmactl.exe stop, resume and dashboard --attach beside it.
# Usage: channel.sh SIMULATOR WINE_RUN PREFIX WORKDIR KELMACTL_EXE PYTHON
set -eu
sim=$1 winerun=$2 prefix=$3 work=$4 ctl=$5 python=$6
rm -rf "$work"
mkdir -p "$work" "$prefix/dosdevices"

. "$(dirname "$0")/../../../tools/controller_sim/start-simulator.sh"
host=
finish() {
  [ -z "$host" ] || kill "$host" 2>/dev/null || true
  [ -z "$host" ] || wait "$host" 2>/dev/null || true
  kelma_stop_simulators
}
trap finish EXIT INT TERM
kelma_start_simulator "$work/com45.out" "$sim" --log-commands --link "$prefix/dosdevices/com45"

"$winerun" "$prefix" "$ctl" dashboard --port COM45 --demo --channel wine-rig \
  >"$work/host.out" 2>&1 &
host=$!
"$python" "$(dirname "$0")/channel_check.py" "$winerun" "$prefix" "$ctl" "$work/host.out" \
  "$work/com45.out" "$work"

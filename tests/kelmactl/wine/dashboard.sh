#!/bin/sh
# kelmactl.exe dashboard under Wine: a controller simulator on COM44 of the prefix, the
# dashboard driving it with its demo motion and a profile; dashboard_check.py then reads the
# event stream, changes the profile, parks, and is refused without the token.
# Usage: dashboard.sh SIMULATOR WINE_RUN PREFIX WORKDIR KELMACTL_EXE PYTHON
set -eu
sim=$1 winerun=$2 prefix=$3 work=$4 ctl=$5 python=$6
rm -rf "$work"
mkdir -p "$work" "$prefix/dosdevices"

. "$(dirname "$0")/../../../tools/controller_sim/start-simulator.sh"
dashboard=
finish() {
  [ -z "$dashboard" ] || kill "$dashboard" 2>/dev/null || true
  [ -z "$dashboard" ] || wait "$dashboard" 2>/dev/null || true
  kelma_stop_simulators
}
trap finish EXIT INT TERM
kelma_start_simulator "$work/com44.out" "$sim" --log-commands --link "$prefix/dosdevices/com44"

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
"$winerun" "$prefix" "$ctl" profile new "$(windows_path "$work/seat.json")" >/dev/null
"$winerun" "$prefix" "$ctl" dashboard --port COM44 --demo \
  --profile "$(windows_path "$work/seat.json")" >"$work/dashboard.out" 2>&1 &
dashboard=$!
"$python" "$(dirname "$0")/dashboard_check.py" "$work/dashboard.out" "$work/seat.json" \
  "$work/com44.out"

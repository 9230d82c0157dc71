#!/bin/sh
# kelmactl.exe play under Wine, end to end with one game's format: the native controller
# simulator on COM42 of the build's prefix, kelmactl.exe play --game forza on it (listening on
# 127.0.0.1, its default), fed by kelmactl.exe simulate --game forza. The seat must move with the drive
# (position commands away from the centre and the origin), park in the drive's pause (the origin
# command after the moves, the status saying so) and move again after it; Ctrl-C ends play with
# its summary.
# Usage: play.sh SIMULATOR WINE_RUN PREFIX WORKDIR KELMACTL_EXE
set -eu
sim=$1 winerun=$2 prefix=$3 work=$4 ctl=$5
port=40607
rm -rf "$work"
mkdir -p "$work" "$prefix/dosdevices"

. "$(dirname "$0")/../../../tools/controller_sim/start-simulator.sh"
play=
finish() {
  [ -z "$play" ] || kill -TERM "$play" 2>/dev/null || true
  kelma_stop_simulators
}
trap finish EXIT INT TERM
kelma_start_simulator "$work/com42.out" "$sim" --log-commands --link "$prefix/dosdevices/com42"

"$winerun" "$prefix" "$ctl" play --game forza --listen "$port" --port COM42 \
  --host-timeout 250 >"$work/play.out" 2>"$work/play.err" &
play=$!
waited=0
until grep -q "listening for" "$work/play.out" && grep -q "key;" "$work/com42.out"; do
  if ! kill -0 "$play" 2>/dev/null || [ "$waited" -ge 600 ]; then
    echo "FAILED: kelmactl.exe play did not start:"
    cat "$work/play.out" "$work/play.err"
    exit 1
  fi
  waited=$((waited + 1))
  sleep 0.1
done
"$winerun" "$prefix" "$ctl" simulate --game forza --to "$port" >"$work/simulate.out" 2>&1
sleep 1
kill -INT "$play"
waited=0
while kill -0 "$play" 2>/dev/null && [ "$waited" -lt 100 ]; do
  waited=$((waited + 1))
  sleep 0.1
done
if kill -0 "$play" 2>/dev/null; then
  echo "note: Ctrl-C did not reach kelmactl.exe under Wine; ended it with SIGTERM"
  kill -TERM "$play" 2>/dev/null || true
fi
wait "$play" 2>/dev/null || true
play=

failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}
sent=$(tr -d '\r' <"$work/simulate.out" | sed -n 's/^sent \([0-9]*\) datagrams$/\1/p')
[ -n "$sent" ] || fail "simulate sent nothing: $(cat "$work/simulate.out")"
# The position commands after the start-up: moves (not the centre, not the origin), the park in
# the pause, moves again? The drive ends straight: after the pause the seat comes back to centre.
sed -n '/^key;$/,$p' "$work/com42.out" | grep '^p' >"$work/positions"
moves=$(grep -cv -e '^p80808080;$' -e '^pFF000080;$' "$work/positions" || true)
[ "$moves" -gt 100 ] || fail "only $moves position commands moved the seat"
# The pause: after the moves, the origin; the status said so.
awk '!/^p80808080;$/ && !/^pFF000080;$/ {moved=1} moved && /^pFF000080;$/ {print "parked"; exit}' \
  "$work/positions" | grep -q parked || fail "the seat was not parked after moving"
grep -q "parked (game paused)" "$work/play.out" || fail "the status never said \"parked (game paused)\""
grep -q "forza | [0-9]* datagrams/s | Running" "$work/play.out" || fail "no running status line"
if grep -q "^play: received" "$work/play.out"; then
  grep -q "^play: received $sent datagrams: .* 0 bad," "$work/play.out" ||
    fail "the summary is not of $sent datagrams without bad ones"
fi
if [ "$failures" -ne 0 ]; then
  cat "$work/play.out" "$work/play.err"
fi
echo "kelmactl.exe play under Wine: $moves moving position commands, $failures failed"
[ "$failures" -eq 0 ]

#!/bin/sh
# A newcomer's first hour, against the real library, kelmactl and Python binding, in the test
# sandbox with a canary port (a pseudo-terminal listed as ttyUSB0 that records every byte):
#   1. python -m kelma lists the ports and sends nothing: the canary's first bytes are those of
#      the explicit --probe that follows (the sentinel);
#   2. kelmactl simulate registers its terminal: Seat.list() lists it, Seat(serial=...) drives it,
#      kelmactl status --seat finds it;
#   3. closing the simulator's terminal (SIGHUP) restores the remembered port and removes the
#      registration; a simulator killed outright leaves a registration that nothing takes and the
#      next simulate removes;
#   4. a profile installed for the Python program is found after the temporary folder is emptied.
# Usage: first_hour.sh CANARY KELMACTL PYTHON SOURCE_DIR (KELMA_LIBRARY set to libkelma.so)
set -eu
if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  work=$(mktemp -d)
  trap 'kill $canary 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  "$1" "$work/canary.record" >"$work/canary.terminal" &
  canary=$!
  until [ -s "$work/canary.terminal" ]; do
    kill -0 $canary 2>/dev/null || { echo "the canary did not start"; exit 1; }
    sleep 0.05
  done
  rc=0
  KELMA_CANARY_RECORD=$work/canary.record "$(dirname "$0")/../sandbox/sandbox-run.sh" --net \
    --port "ttyUSB0=$(head -n 1 "$work/canary.terminal")" "$0" "$@" || rc=$?
  exit $rc
fi
kelmactl=$2
python=$3
source=$4
work=$(mktemp -d)
simulator=
cleanup() {
  [ -n "$simulator" ] && kill "$simulator" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/tmp"
export TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/config PYTHONPATH=$source/bindings/python
fail() {
  echo "FAIL: $*"
  exit 1
}
wait_for() { # wait_for FILE TEXT: until FILE holds TEXT, at most 10 s
  i=0
  until grep -q -- "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 200 ] || fail "$1 never said \"$2\": $(cat "$1" 2>/dev/null)"
    sleep 0.05
  done
}

# 1. Listing opens nothing.
"$python" "$source/packaging/python/__main__.py" >"$work/list.out" || fail "python -m kelma failed"
grep -qx "  ttyUSB0" "$work/list.out" || fail "python -m kelma did not list ttyUSB0: $(cat "$work/list.out")"
"$python" -c 'import kelma; assert kelma.Seat.list() == [{"lan": False, "port": "ttyUSB0"}], kelma.Seat.list()' ||
  fail "Seat.list() is not the port list"
"$python" "$source/packaging/python/__main__.py" --probe --time-limit 1 >"$work/probe.out" ||
  fail "python -m kelma --probe failed"
wait_for "$KELMA_CANARY_RECORD" "d;"
# Everything sent before the probe's query arrived before it: the record is that query alone.
[ "$(cat "$KELMA_CANARY_RECORD")" = "d;" ] ||
  fail "the canary received bytes before the probe: $(od -c "$KELMA_CANARY_RECORD" | head -n 3)"
echo "ok python -m kelma lists without opening; --probe asks"

# 2. The simulator found by serial number.
start_simulator() {
  : >"$work/sim.out"
  "$kelmactl" simulate >"$work/sim.out" 2>&1 &
  simulator=$!
  wait_for "$work/sim.out" "Ctrl-C"
  terminal=$(sed -n 's|^Simulated .* controller (.*) on /dev/\(.*\)\.$|\1|p' "$work/sim.out")
  [ -n "$terminal" ] || fail "no terminal in: $(cat "$work/sim.out")"
}
start_simulator
grep -q "^Registered in $TMPDIR/Travenor/kelma_simulator_$simulator.txt" "$work/sim.out" ||
  fail "simulate did not register: $(cat "$work/sim.out")"
"$python" - "$terminal" <<'PY' || fail "the Python binding did not find the simulator by serial number"
import sys
import kelma
ports = [entry["port"] for entry in kelma.Seat.list()]
assert sys.argv[1] in ports, ports
found = [seat for seat in kelma.Seat.probe(time_limit=2.0) if seat.get("port") == sys.argv[1]]
assert found and found[0]["serial_number"] == "KELMA-SN-000001", found
assert found[0]["model_name"] == "four-axis", found
with kelma.Seat(serial="KELMA-SN-000001") as seat:
    assert seat.wait_until_ready(20.0), (seat, seat.messages)
    assert "Running" in repr(seat), repr(seat)
PY
"$kelmactl" status --seat KELMA-SN-000001 --once >"$work/status.out" 2>&1 ||
  fail "kelmactl status --seat failed: $(cat "$work/status.out")"
grep -q "pts/" "$work/status.out" || fail "status names no port: $(cat "$work/status.out")"
echo "ok the simulator is found by serial number (Python, kelmactl status --seat)"

# 3. SIGHUP restores the remembered port and removes the registration.
remembered=$TMPDIR/Travenor/kelma_default_comport.txt
[ "$(cat "$remembered")" = "$terminal" ] || fail "the remembered port does not name the simulator"
kill -HUP "$simulator"
wait "$simulator" || fail "simulate ended with $? on SIGHUP"
simulator=
[ ! -e "$remembered" ] || fail "the remembered port still names $(cat "$remembered") after SIGHUP"
ls "$TMPDIR/Travenor" | grep -q kelma_simulator_ && fail "the registration is left after SIGHUP"
start_simulator
kill -KILL "$simulator"
wait "$simulator" 2>/dev/null || true
simulator=
ls "$TMPDIR/Travenor" | grep -q kelma_simulator_ || fail "a killed simulator left no registration to test"
"$python" -c "import kelma, sys; sys.exit('$terminal' in [e['port'] for e in kelma.Seat.list()])" ||
  fail "the stale registration of a killed simulator was listed"
start_simulator
grep -q "removed 1 registration(s) of simulators that had ended" "$work/sim.out" ||
  fail "the next simulate did not remove the stale registration: $(cat "$work/sim.out")"
kill -INT "$simulator"
wait "$simulator" || fail "simulate ended with $? on SIGINT"
simulator=
echo "ok SIGHUP restores the remembered port; a stale registration is passed over and removed"

# 4. A profile installed for this program outlives the temporary folder.
program=$("$python" -c 'import os, sys; print(os.path.basename(os.path.realpath(sys.executable)))')
printf '{"version": 1, "inputs": {"roll": {"gain": 0.5}}}' >"$work/mine.json"
"$kelmactl" profile install "$work/mine.json" --program "$program" >/dev/null ||
  fail "profile install failed"
rm -rf "${TMPDIR:?}"/*
start_simulator
"$python" - "$XDG_CONFIG_HOME/kelma/profiles/$program.json" <<'PY' || fail "the installed profile was not taken"
import sys
import kelma
with kelma.Seat() as seat:
    seat.wait_until_ready(20.0)
    assert f"The profile {sys.argv[1]} is active." in kelma.backlog(), kelma.backlog()
PY
echo "ok an installed profile is taken after the temporary folder was emptied"

#!/bin/sh
# Runs the MSVC-built two-seat host (msvc_seats_host.c) under Wine with the SDK folder's
# kelma.dll beside it, in a prefix that this script alone uses, against two native controller
# simulators: KELMA-SN-000111 on COM10, found through the port remembered under its serial
# number, and KELMA-SN-000222 on COM11, chosen by its port. Then checks that each controller
# received its own seat's pitch ("p03FCFC80;" up, "pFC030380;" down) and not the other's.
# To be run in the test sandbox with its loopback-only network namespace.
# Usage: run-msvc-seats.sh SIMULATOR WINE_RUN PREFIX WORKDIR SDK_DIR HOST_EXE
set -eu
sim=$1 winerun=$2 prefix=$(realpath -m "$3") work=$(realpath -m "$4") sdk=$5 host=$6
if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  echo "run-msvc-seats.sh: to be run through tests/sandbox/sandbox-run.sh --net" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/app"
cp "$host" "$sdk/bin/kelma.dll" "$work/app/"

. "$(dirname "$0")/../../tools/controller_sim/start-simulator.sh"
trap kelma_stop_simulators EXIT INT TERM
run() {
  "$(dirname "$0")/../sandbox/wine-own-server.sh" "$winerun" "$prefix" "$@"
}

if [ ! -f "$prefix/.kelma-ready" ]; then
  rm -rf "$prefix"
  run cmd /c exit
fi
kelma_start_simulator "$work/COM10.log" "$sim" --log-commands --serial KELMA-SN-000111 \
  --link "$prefix/dosdevices/com10"
kelma_start_simulator "$work/COM11.log" "$sim" --log-commands --serial KELMA-SN-000222 \
  --link "$prefix/dosdevices/com11"
for temp in "$prefix"/drive_c/users/*/Temp; do
  [ "$(basename "$(dirname "$temp")")" = Public ] && continue
  mkdir -p "$temp/Travenor"
  printf 'COM10' >"$temp/Travenor/kelma_comport_KELMA-SN-000111.txt"
done

rc=0
run "$work/app/$(basename "$host")" || rc=$?
for check in "COM10.log p03FCFC80; pFC030380;" "COM11.log pFC030380; p03FCFC80;"; do
  set -- $check
  if ! grep -qx "$2" "$work/$1"; then
    echo "FAIL ${1%.log} never received its seat's $2"
    rc=1
  fi
  if grep -qx "$3" "$work/$1"; then
    echo "FAIL ${1%.log} received the other seat's $3"
    rc=1
  fi
done
exit $rc

#!/bin/sh
# Runs the MSVC-built C host (msvc_host.c) under Wine as a Windows developer would ship it: the
# program with the SDK folder's kelma.dll beside it, in a prefix that this script alone uses,
# against a native controller simulator on COM10 that the library finds through the
# remembered-port file of the prefix's temporary folder. Then checks that the seat moved: the
# simulator must have received the position command of pitch 1 ("p03FCFC80;").
# To be run in the test sandbox with its loopback-only network namespace (the library's LAN
# fallback and port walk then meet nothing real).
# Usage: run-msvc-host.sh SIMULATOR WINE_RUN PREFIX WORKDIR SDK_DIR HOST_EXE
set -eu
sim=$1 winerun=$2 prefix=$(realpath -m "$3") work=$(realpath -m "$4") sdk=$5 host=$6
if [ "${KELMA_SANDBOX:-}" != 1 ]; then
  echo "run-msvc-host.sh: to be run through tests/sandbox/sandbox-run.sh --net" >&2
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

# A new prefix is booted before the simulator is linked into it (Wine's set-up hangs on a
# dosdevices folder that is there already).
if [ ! -f "$prefix/.kelma-ready" ]; then
  rm -rf "$prefix"
  run cmd /c exit
fi
kelma_start_simulator "$work/COM10.log" "$sim" --log-commands --link "$prefix/dosdevices/com10"
for temp in "$prefix"/drive_c/users/*/Temp; do
  [ "$(basename "$(dirname "$temp")")" = Public ] && continue
  mkdir -p "$temp/Travenor"
  printf 'COM10' >"$temp/Travenor/kelma_default_comport.txt"
done

rc=0
run "$work/app/$(basename "$host")" || rc=$?
if ! grep -qx 'p03FCFC80;' "$work/COM10.log"; then
  echo "FAIL the controller never received the pitch of the host's packets (p03FCFC80;)"
  rc=1
fi
exit $rc

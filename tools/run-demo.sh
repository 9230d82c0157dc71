#!/usr/bin/env bash
# The main job: drives the simulated platform. Sets up what is missing, builds, starts the
# controller simulator on a pseudo-terminal, points the library at it through the remembered-port
# file of a private temporary folder (the user's own file is not touched), and runs the demo host.
#
#   tools/run-demo.sh                 native libkelma.so against the simulated controller
#   tools/run-demo.sh --wine          the Windows kelma.dll under Wine, the simulator on COM9
#   tools/run-demo.sh --lan           the simulated LAN unit, inside a private network namespace
#   tools/run-demo.sh --port ttyUSB0  a real controller on that port instead of the simulator
#   (--seconds N changes the length of the drive, 6 s by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=native
port=
seconds=6
while [ $# -gt 0 ]; do
  case $1 in
    --wine) mode=wine ;;
    --lan) mode=lan ;;
    --port) port=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    *) sed -n '2,11p' "$0"; exit 2 ;;
  esac
  shift
done

tools/setup-deps.sh
jobs=$(nproc)
echo "Building..."
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target kelma-demo kelma-controller-sim kelma-lan-sim >/dev/null
if [ "$mode" = wine ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs" --target kelma-demo >/dev/null
fi
bin=$root/build/release

work=$(mktemp -d)
. tools/controller_sim/start-simulator.sh
cleanup() {
  kelma_stop_simulators
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The controller simulator's first output line is its terminal, then one line for each command
# it receives, which the demo shows.
start_controller() {
  kelma_start_simulator "$work/commands.log" \
    "$bin/tools/controller_sim/kelma-controller-sim" --log-commands "$@"
  echo "Simulated controller on $kelma_terminal"
}

case $mode in
  native)
    if [ -n "$port" ]; then
      exec "$bin/examples/demo/kelma-demo" --remember "$port" --seconds "$seconds"
    fi
    start_controller
    "$bin/examples/demo/kelma-demo" --remember "${kelma_terminal#/dev/}" \
      --targets-from "$work/commands.log" --seconds "$seconds"
    ;;
  wine)
    prefix=$root/build/windows/wineprefix-demo
    demo=$root/build/windows/examples/demo/kelma-demo.exe
    if [ -n "$port" ]; then
      exec tools/wine/wine-run "$prefix" "$demo" --remember "$port" --seconds "$seconds"
    fi
    # Boot the prefix before COM9 exists, then make COM9 the simulator's terminal.
    tools/wine/wine-run "$prefix" cmd /c exit
    start_controller --link "$prefix/dosdevices/com9"
    tools/wine/wine-run "$prefix" "$demo" --remember COM9 \
      --targets-from "Z:$work/commands.log" --seconds "$seconds"
    ;;
  lan)
    # The library broadcasts its discovery on every interface: only inside a namespace of our own,
    # where loopback is the only one. The discovery pings three times over 3 s, so the unit needs
    # no head start.
    exec unshare -n sh -c '
      ip link set lo up
      "$1/tools/lan_sim/kelma-lan-sim" --marker KELMA6DOF-SN0042 >"$2/messages.log" &
      unit=$!
      "$1/examples/demo/kelma-demo" --targets-from "$2/messages.log" --seconds "$3"
      status=$?
      kill "$unit" 2>/dev/null
      wait "$unit" 2>/dev/null
      exit $status' sh "$bin" "$work" "$seconds"
    ;;
esac

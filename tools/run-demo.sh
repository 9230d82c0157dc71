#!/usr/bin/env bash
# The main job: drives the simulated platform. Sets up what is missing, builds, starts the
# controller simulator on a pseudo-terminal, points the library at it through the remembered-port
# file of a private temporary folder (the user's own file is not touched), and runs the demo host.
# Everything it starts and every file it makes is gone when it ends, by Ctrl-C too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  cat <<'USAGE'
usage: tools/run-demo.sh [--wine | --lan] [--port PORT] [--seconds N] [--safety] [--cueing]
  (no option)      native libkelma.so against the simulated controller
  --wine           the Windows kelma.dll under Wine, the simulator on COM9
  --lan            the simulated LAN unit, inside a private network namespace
  --port PORT      a real controller on PORT (ttyUSB0, or COM3 with --wine) instead of the
                   simulator; the demo waits until the library reports it ready, and ends
                   with status 1 when nothing answered
  --seconds N      length of the drive in seconds (6 by default; 16 with --safety)
  --safety         show the safety guards with the simulator: the host stops writing at 3 s for
                   2 s (the seat is parked, then resumes gently), and the simulated controller is
                   unplugged at 8 s and plugged back in at 10 s (the library reconnects)
  --cueing         drive a simulated car through telemetry (launch, braking, a long corner):
                   the library's motion cueing turns it into the seat's pose (docs/cueing.md)
  --help           this text
USAGE
}
fail() {
  echo "run-demo.sh: $* (see --help)" >&2
  exit 2
}

mode=native
port=
seconds=
safety=
cueing=()
while [ $# -gt 0 ]; do
  case $1 in
    --help | -h) usage; exit 0 ;;
    --safety) safety=1 ;;
    --cueing) cueing=(--cueing) ;;
    --wine | --lan)
      [ "$mode" = native ] || fail "--wine and --lan do not go together"
      mode=${1#--} ;;
    --port | --seconds)
      [ $# -ge 2 ] && [ -n "$2" ] || fail "$1 needs a value"
      if [ "$1" = --port ]; then
        port=$2
      else
        [[ $2 =~ ^[0-9]+(\.[0-9]+)?$ ]] && [[ ! $2 =~ ^0+(\.0+)?$ ]] ||
          fail "--seconds needs a positive number, not \"$2\""
        seconds=$2
      fi
      shift ;;
    *) fail "unknown option $1" ;;
  esac
  shift
done
[ "$mode" != lan ] || [ -z "$port" ] || fail "--port does not go with --lan"
[ -z "$safety" ] || { [ "$mode" != lan ] && [ -z "$port" ]; } ||
  fail "--safety needs the simulated controller (not --lan, not --port)"
[ -n "$seconds" ] || seconds=$([ -n "$safety" ] && echo 16 || echo 6)
# A port with nothing on it: said at once, before anything is built or started.
if [ -n "$port" ] && [ "$mode" = native ] && [ ! -e "/dev/$port" ]; then
  echo "run-demo.sh: nothing on port $port (/dev/$port does not exist)" >&2
  exit 1
fi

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

# One temporary folder for everything: the simulator's record, and (as TMPDIR) the demo's private
# remembered-port folder.
work=$(mktemp -d)
. tools/controller_sim/start-simulator.sh
cleanup() {
  kelma_stop_simulators
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export TMPDIR=$work

# The controller simulator's first output line is its terminal, then one line for each command
# it receives, which the demo shows. It obeys the lines the demo appends to its control file.
: >"$work/control"
start_controller() {
  kelma_start_simulator "$work/commands.log" \
    "$bin/tools/controller_sim/kelma-controller-sim" --log-commands --control "$work/control" "$@"
  echo "Simulated controller on $kelma_terminal"
}
show=()
if [ -n "$safety" ]; then
  show=(--pause-at 3 --pause-for 2 --unplug-at 8 --unplug-for 2 --sim-control "$work/control")
fi

case $mode in
  native)
    if [ -n "$port" ]; then
      "$bin/examples/demo/kelma-demo" --remember "$port" --seconds "$seconds" "${cueing[@]}"
    else
      # The simulator keeps the remembered-port file of the private TMPDIR naming its terminal,
      # also when it is plugged in again under a new name (as a system names a device anew).
      mkdir -m 700 "$work/Travenor"
      start_controller --port-file "$work/Travenor/kelma_default_comport.txt"
      "$bin/examples/demo/kelma-demo" --targets-from "$work/commands.log" --seconds "$seconds" \
        "${show[@]}" "${cueing[@]}"
    fi
    ;;
  wine)
    prefix=$root/build/windows/wineprefix-demo
    demo=$root/build/windows/examples/demo/kelma-demo.exe
    if [ -n "$port" ]; then
      tools/wine/wine-run "$prefix" "$demo" --remember "$port" --seconds "$seconds" "${cueing[@]}"
    else
      # Boot the prefix before COM9 exists, then make COM9 the simulator's terminal.
      tools/wine/wine-run "$prefix" cmd /c exit
      start_controller --link "$prefix/dosdevices/com9"
      # A replug points COM9 at the new terminal: the same name, as Windows keeps it.
      if [ -n "$safety" ]; then
        show=(--pause-at 3 --pause-for 2 --unplug-at 8 --unplug-for 2 --sim-control "Z:$work/control")
      fi
      tools/wine/wine-run "$prefix" "$demo" --remember COM9 \
        --targets-from "Z:$work/commands.log" --seconds "$seconds" "${show[@]}" "${cueing[@]}"
    fi
    ;;
  lan)
    # The library broadcasts its discovery on every interface: only inside a namespace of our own,
    # where loopback is the only one. The discovery pings three times over 3 s, so the unit needs
    # no head start.
    unshare -n sh -c '
      ip link set lo up
      "$1/tools/lan_sim/kelma-lan-sim" --marker KELMA6DOF-SN0042 >"$2/messages.log" &
      unit=$!
      trap "kill $unit 2>/dev/null" EXIT
      "$1/examples/demo/kelma-demo" --targets-from "$2/messages.log" --seconds "$3" $4' \
      sh "$bin" "$work" "$seconds" "${cueing[*]}"
    ;;
esac

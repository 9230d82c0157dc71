#!/bin/sh
# Makes docs/kelmactl-plot.png afresh from a real drive: the demo, recorded with KELMA_RECORD,
# drives the controller simulator for 20 s; the host stops writing at 3 s for 2 s (a park and a
# gentle resume), switches origin mode on from 7.5 s to 9 s, and the simulated controller is
# unplugged at 10 s for 2 s (a gap, then the reconnection and another gentle resume). Runs in
# the test sandbox with a network namespace of its own, so no real port or network is reached.
# Usage: tools/make-plot-picture.sh [BUILD_DIR]   (build/native by default, built beforehand)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/native}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${KELMA_PLOT_INSIDE:-}" != 1 ]; then
  KELMA_PLOT_INSIDE=1 "$root/tests/sandbox/sandbox-run.sh" --net "$0" "$bin"
  exit $?
fi
export TMPDIR=$work
mkdir -m 700 "$work/Travenor"
: >"$work/control"
. "$root/tools/controller_sim/start-simulator.sh"
trap 'kelma_stop_simulators; rm -rf "$work"' EXIT
kelma_start_simulator "$work/commands.log" "$bin/tools/controller_sim/kelma-controller-sim" \
  --log-commands --control "$work/control" --port-file "$work/Travenor/kelma_default_comport.txt"
KELMA_RECORD=$work/drive.krec "$bin/examples/demo/kelma-demo" --targets-from "$work/commands.log" \
  --seconds 20 --pause-at 3 --pause-for 2 --origin-at 7.5 --origin-for 1.5 \
  --unplug-at 10 --unplug-for 2 --sim-control "$work/control" >"$work/demo.out"
tail -n 6 "$work/demo.out"
"$bin/tools/kelmactl/kelmactl" plot "$work/drive.krec" -o "$root/docs/kelmactl-plot.png"

#!/bin/sh
# Runs the Windows serial tests under Wine with simulated controllers on COM ports of the
# build's Wine prefix:
#   COM9  a controller with scripted replies for the line rules,
#   COM7  a silent one,
#   COM1  a six-axis controller, reached through the registry's port list.
# COM1 belongs to Wine's mount manager, which sets its link when a Wine session starts; the
# prefix's port setting points it at a fixed path in PORTS, which is linked to the terminal.
# Usage: run-with-controllers.sh SIMULATOR WINE_RUN PREFIX PORTS PROGRAM [ARGS...]
set -eu
sim=$1 winerun=$2 prefix=$3 ports=$4
shift 4
mkdir -p "$ports" "$prefix/dosdevices"

. "$(dirname "$0")/../../../tools/controller_sim/start-simulator.sh"
trap kelma_stop_simulators EXIT INT TERM

start() {
  name=$1
  shift
  kelma_start_simulator "$ports/$name.out" "$sim" "$@"
  echo "$name: $kelma_terminal"
}

long=$(printf '%05000d' 0)
start com9 --link "$prefix/dosdevices/com9" \
  --reply 'r-crlf;=KELMA-DEVICE\r\n' \
  --reply 'r-lf;=ABC\n' \
  --reply 'r-cr;=xy\rz\r\n' \
  --reply 'r-empty;=\n' \
  --reply 'r-null;=KE\0LMA\0\r\n' \
  --reply 'r-two;=first\r\nsecond\n' \
  --reply 'r-cut;=AB' \
  --reply 'r-late;=late\r\n' --delay-for 'r-late;=1200' \
  --delay-for 'key;=1200' --start-delay 1200 \
  --reply "r-long;=${long}\\r\\nAFTER\\r\\n"
start com7 --silent --link "$prefix/dosdevices/com7"
start com1 --id KELMA6-DEVICE --link "$ports/com1"

# Wine's mount manager makes COM1 point at the fixed path from now on; until a new Wine
# session starts, the link is set here.
if ! grep -qF "$ports/com1" "$prefix/system.reg" 2>/dev/null; then
  "$winerun" "$prefix" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$ports/com1" /f >/dev/null
fi
ln -sfn "$ports/com1" "$prefix/dosdevices/com1"

KELMA_TEST_PORT=COM9 KELMA_TEST_SILENT_PORT=COM7 KELMA_TEST_REGISTRY_PORT=COM1 \
  "$winerun" "$prefix" "$@"

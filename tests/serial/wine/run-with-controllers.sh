#!/bin/sh
# Runs the Windows serial tests under Wine with simulated controllers on COM ports of the
# build's Wine prefix:
#   COM9  a controller with scripted replies for the line rules,
#   COM4  the same, delivering its replies byte by byte at 115200 baud,
#   COM7  a silent one,
#   COM1  a six-axis controller, reached through the registry's port list,
#   COM6, COM8  each hangs up when its second command ("c;" after the probe) arrives: one for
#         each reading form.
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
# Each scripted reply is used up by one receipt; the reading-form cases run once per form, so
# every reply is queued twice.
replies=
twice() {
  for reply in "$@"; do
    replies="$replies --reply '$reply' --reply '$reply'"
  done
}
twice 'r-crlf;=KELMA-DEVICE\r\n' 'r-lf;=ABC\n' 'r-cr;=xy\rz\r\n' 'r-empty;=\n' \
  'r-null;=KE\0LMA\0\r\n' 'r-two;=first\r\nsecond\n' 'r-cut;=AB' 'r-late;=late\r\n' \
  'r-three;=first\r\nsecond\r\nthird\n' 'r-trickle;=ABCD\r\n' 'r-part;=one\r\nKELMA-PA' \
  "r-long;=${long}\\r\\nAFTER\\r\\n"
# r-two is also read by the purge case, once per form.
twice 'r-two;=first\r\nsecond\n'
scripted="$replies --byte-gap-for 'r-trickle;=400' --delay-for 'r-late;=1200' \
  --delay-for 'key;=1200' --start-delay 1200"
eval start com9 --link '"$prefix/dosdevices/com9"' "$scripted"
eval start com4 --link '"$prefix/dosdevices/com4"' "$scripted" --baud 115200
start com7 --silent --link "$prefix/dosdevices/com7"
start com1 --id KELMA6-DEVICE --link "$ports/com1"
start com6 --hang-up-after 2 --link "$prefix/dosdevices/com6"
start com8 --hang-up-after 2 --link "$prefix/dosdevices/com8"

# Wine's mount manager makes COM1 point at the fixed path from now on; until a new Wine
# session starts, the link is set here.
if ! grep -qF "$ports/com1" "$prefix/system.reg" 2>/dev/null; then
  "$winerun" "$prefix" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$ports/com1" /f >/dev/null
fi
ln -sfn "$ports/com1" "$prefix/dosdevices/com1"

KELMA_TEST_PORT=COM9 KELMA_TEST_SILENT_PORT=COM7 KELMA_TEST_REGISTRY_PORT=COM1 \
  KELMA_TEST_HANG_UP_PORTS=COM6,COM8 \
  "$winerun" "$prefix" "$@"
# The line rules again with the replies at line speed: not the hang-up (those controllers have
# hung up) nor the purge (whose second line is still arriving when it is purged).
KELMA_TEST_PORT=COM4 KELMA_TEST_SILENT_PORT=COM7 KELMA_TEST_REGISTRY_PORT=COM1 \
  "$winerun" "$prefix" "$@" '--gtest_filter=ReadForms/*-*HangUp*:*Purge*'

#!/bin/sh
# kelmactl.exe under Wine: a ready controller simulator on COM41 of the prefix (and file names
# beyond the ANSI code page). Each check runs
# the program once and looks at its exit code and output; the first failure ends the run.
# remember and forget change the remembered-port file in the prefix's temporary folder; the file
# that was there before is put back at the end (the COM ports' lock keeps other programs of the
# prefix away meanwhile).
# Usage: run.sh SIMULATOR WINE_RUN PREFIX WORKDIR KELMACTL_EXE RECORDING
set -eu
sim=$1 winerun=$2 prefix=$3 work=$4 ctl=$5 recording=$6
rm -rf "$work"
mkdir -p "$work" "$prefix/dosdevices"

. "$(dirname "$0")/../../../tools/controller_sim/start-simulator.sh"
saved=
for file in "$prefix"/drive_c/users/*/Temp/Travenor/kelma_default_comport.txt; do
  [ -f "$file" ] && saved=$file && cp "$file" "$work/remembered.saved"
done
restore() {
  kelma_stop_simulators
  [ -z "$saved" ] || cp "$work/remembered.saved" "$saved"
}
trap restore EXIT INT TERM
kelma_start_simulator "$work/com41.out" "$sim" --link "$prefix/dosdevices/com41"

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
cp "$recording" "$work/drive.krec"
record=$(windows_path "$work/drive.krec")

failures=0
# check NAME EXPECTED_CODE TEXT_IN_OUTPUT ARGS...
check() {
  name=$1 want=$2 text=$3
  shift 3
  code=0
  "$winerun" "$prefix" "$ctl" "$@" >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" -ne "$want" ] || ! grep -q -- "$text" "$work/out" "$work/err"; then
    echo "FAILED: $name: exit $code (wanted $want), wanted \"$text\" in:"
    cat "$work/out" "$work/err"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

check help 0 "usage: kelmactl COMMAND" --help
check "replay help" 0 "usage: kelmactl replay" replay --help
check "speed 0" 2 "needs a number above 0" replay "$record" --speed 0
check "control character" 2 "control character" send "$(printf 'v;\001')"
check "png without cairo" 2 "PNG output is not built into this kelmactl" plot "$record" -o x.png
check remember 0 "remembered COM41" remember COM41
check ports 0 "^COM41 (remembered)" ports
check "status once" 0 "state 7 (Running)  running yes  EXT4 0  serial KELMA-SN-000001" \
  status --port COM41 --once
check "status shows the port" 0 "device KELMA-DEVICE  port COM41" status --port COM41 --once
check version 0 "^kelmactl [0-9]*\.[0-9]*\.[0-9]" --version
check "remember a device path" 2 "give the port's name, COM41" remember '\\.\COM41'
check "remember a file path" 2 "is not a port name; a port name is like COM3" \
  remember '..\..\windows\win.ini'
check "simulate says what to use instead" 1 "runs on Linux only" simulate
check "cueing score" 0 "| lane change | 8.0 | 1.101 | 1.290 |" cueing score
check "cueing score, perceived mode" 0 "| lane change | 8.0 | 0.903 | 1.209 |" cueing score --mode perceived
check send 0 "KELMA-FW-1.4.0" send --port COM41 "v;"
check "replay simulate" 0 "replayed .* records; the simulated controller got" \
  replay "$record" --simulate --speed 4
check "plot svg" 0 "wrote" plot "$record" -o "$(windows_path "$work/drive.svg")"
# A name the ANSI code page cannot hold: the arguments and the files go by the wide names.
cjk=$(printf '\346\227\245\346\234\254')
cp "$recording" "$work/$cjk drive.krec"
check "export a non-ASCII name" 0 "^time_s,sequence," export "$(windows_path "$work/$cjk drive.krec")" --csv
check "plot to a non-ASCII name" 0 "wrote" plot "$(windows_path "$work/$cjk drive.krec")" \
  -o "$(windows_path "$work/$cjk.svg")"
[ -s "$work/$cjk.svg" ] || { echo "FAILED: no $cjk.svg"; failures=$((failures + 1)); }
check forget 0 "forgot the remembered port" forget
grep -q 'class="panel"' "$work/drive.svg" || { echo "FAILED: the SVG has no panel"; failures=$((failures + 1)); }

echo "kelmactl under Wine: $failures failed"
[ "$failures" -eq 0 ]

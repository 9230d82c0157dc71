#!/bin/sh
# kelmactl.exe simulate --lan under Wine, in the sandbox's network namespace (loopback only,
# with a wineserver of its own): the simulated LAN unit answers a discovery ping on loopback
# with its model's marker. Ends it by shutting the prefix's wineserver down, which ends every
# program of the prefix.
# Usage: simulate-lan.sh WINE_OWN_SERVER WINE_RUN PREFIX WORKDIR KELMACTL_EXE PYTHON
own=$1 winerun=$2 prefix=$3 work=$4 ctl=$5 python=$6
rm -rf "$work"
mkdir -p "$work"
"$own" "$winerun" "$prefix" "$ctl" simulate --lan --model six >"$work/out" 2>"$work/err" &
unit=$!
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
trap 'WINEPREFIX=$prefix "$server" -k 2>/dev/null; wait $unit 2>/dev/null' EXIT
waited=0
until grep -q "Ctrl-C ends." "$work/out"; do
  if ! kill -0 "$unit" 2>/dev/null || [ "$waited" -ge 600 ]; then
    echo "FAILED: kelmactl.exe simulate --lan did not start:"
    cat "$work/out" "$work/err"
    exit 1
  fi
  waited=$((waited + 1))
  sleep 0.1
done
answer=$("$python" - <<'PY'
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5)
s.sendto(b"KELMA-PING", ("127.0.0.1", 33551))
try:
    print(s.recv(512).decode(errors="replace"))
except socket.timeout:
    print("(no answer)")
PY
)
if echo "$answer" | grep -q "KELMA6DOF-SN0001"; then
  echo "ok: the simulated six-axis LAN unit answered \"$answer\""
else
  echo "FAILED: wanted KELMA6DOF-SN0001 in the answer, got \"$answer\""
  cat "$work/out" "$work/err"
  exit 1
fi

#!/bin/sh
# The demo told to use a port with nothing on it (run in the sandbox, in a network namespace of
# its own: the library then finds no other port and no LAN unit): it says so and ends with
# status 1, without drawing a single frame of a drive.
# Usage: nothing-on-port-test.sh DEMO_PROGRAM
demo=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$demo" --remember ttyKELMANOTHING9 --seconds 5 >"$out" 2>"$err" </dev/null
got=$?
failures=0
check() {
  what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
check "exit status 1 (got $got)" [ "$got" -eq 1 ]
check "says nothing answered on the port" \
  grep -q "nothing answered on ttyKELMANOTHING9 and no LAN unit was found" "$err"
check "drew no frame of a drive" sh -c '! grep -q "KELMA demo  t=" "$1"' - "$out"
[ "$failures" -eq 0 ] || { cat "$out" "$err"; exit 1; }

#!/bin/sh
# The demo's command lines as a person types them: --help prints the usage and succeeds; an
# unknown option, a missing value or a bad number is one line on stderr and exit status 2, before
# anything is built or started. Checks tools/run-demo.sh and the demo program alike.
# Usage: options-test.sh RUN_DEMO DEMO_PROGRAM
run_demo=$1 demo=$2
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# expect STATUS STDOUT_LINES_AT_LEAST PROGRAM ARGS...
expect() {
  status=$1 lines=$2
  shift 2
  "$@" >"$out" 2>"$err" </dev/null
  got=$?
  if [ "$status" -eq 0 ]; then
    ok=$([ $got -eq 0 ] && [ "$(wc -l <"$out")" -ge "$lines" ] && [ ! -s "$err" ] && echo y)
  else
    ok=$([ $got -eq "$status" ] && [ ! -s "$out" ] && [ "$(wc -l <"$err")" -eq 1 ] && echo y)
  fi
  if [ "$ok" = y ]; then
    echo "ok   $* -> $got $(head -n 1 "$err")"
  else
    echo "FAIL $* -> $got; stdout: $(head -c 300 "$out"); stderr: $(head -c 300 "$err")"
    failures=$((failures + 1))
  fi
}

expect 0 5 "$run_demo" --help
expect 2 0 "$run_demo" --frobnicate
expect 2 0 "$run_demo" --seconds
expect 2 0 "$run_demo" --seconds abc
expect 2 0 "$run_demo" --seconds -3
expect 2 0 "$run_demo" --port
expect 2 0 "$run_demo" --wine --lan
expect 2 0 "$run_demo" --lan --port ttyUSB0
expect 2 0 "$run_demo" --lan --safety
expect 2 0 "$run_demo" --safety --port ttyUSB0
expect 1 0 "$run_demo" --port ttyKELMANOTHING9
expect 0 5 "$run_demo" --cueing --help
expect 2 0 "$run_demo" --cueing --frobnicate
expect 2 0 "$run_demo" --cueing --lan --safety
expect 1 0 "$run_demo" --cueing --port ttyKELMANOTHING9

expect 0 1 "$demo" --help
expect 2 0 "$demo" --frobnicate
expect 2 0 "$demo" --seconds
expect 2 0 "$demo" --seconds abc
expect 2 0 "$demo" --rate 0
expect 2 0 "$demo" --seconds 1e999
expect 2 0 "$demo" --pause-at abc
expect 2 0 "$demo" --unplug-at 3
expect 2 0 "$demo" --origin-at -1
expect 2 0 "$demo" --origin-for
expect 0 1 "$demo" --cueing --help
expect 2 0 "$demo" --cueing --frobnicate
exit $((failures > 0))

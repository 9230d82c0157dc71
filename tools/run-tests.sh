#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test: native, AddressSanitizer+UBSan,
# ThreadSanitizer, the Windows DLL under Wine, the consumer projects against an installed kelma,
# the fuzzers for a short fixed time, and the formatting check. Ends with one line:
# "tests: N passed, N failed".
#
# The whole run happens inside a canary: a mount namespace (tests/sandbox/sandbox-run.sh) whose
# only serial port, ttyUSB0, stands for the host's ports and records every byte it receives.
# Each test program runs in a sandbox of its own that hides it; a byte that reaches it anyway
# fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ -z "${KELMA_CANARY_COUNTS:-}" ]; then
  tools/setup-deps.sh || exit 1
  mkdir -p build
  canary_record=build/canary.record
  # The terminal's file is removed first: the canary started below truncates it only once it runs.
  rm -f "$canary_record" build/canary.counts build/canary.terminal
  if ! cc -O2 -o build/port_canary tests/sandbox/port_canary.c; then
    echo "canary: could not be built"
    echo "tests: 0 passed, 1 failed"
    exit 1
  fi
  build/port_canary "$canary_record" >build/canary.terminal &
  canary_pid=$!
  until [ -s build/canary.terminal ] || ! kill -0 $canary_pid 2>/dev/null; do sleep 0.05; done
  canary_terminal=$(head -n 1 build/canary.terminal 2>/dev/null)
  if [ ! -c "$canary_terminal" ]; then
    echo "canary: its terminal could not be made"
    kill $canary_pid 2>/dev/null
    echo "tests: 0 passed, 1 failed"
    exit 1
  fi
  KELMA_CANARY_COUNTS=build/canary.counts tests/sandbox/sandbox-run.sh \
    --port "ttyUSB0=$canary_terminal" "$0" "$@"
  rc=$?
  kill $canary_pid 2>/dev/null
  wait $canary_pid 2>/dev/null
  if [ $rc -eq 77 ]; then
    echo "canary: no mount namespace may be made here; the suite runs without it (the test"
    echo "programs skip themselves for the same reason)"
    KELMA_CANARY_COUNTS=build/canary.counts "$0" "$@"
    rc=$?
    canary_rc=skipped
  elif [ -s "$canary_record" ]; then
    echo "canary: FAILED: the stand-in for the host's serial ports received" \
      "$(wc -c <"$canary_record") bytes:"
    od -c "$canary_record" | head -n 20
    canary_rc=1
  else
    echo "canary: no byte reached the stand-in for the host's serial ports"
    canary_rc=0
  fi
  read -r passed failed <build/canary.counts 2>/dev/null || { passed=0; failed=1; }
  case $canary_rc in
    0) passed=$((passed + 1)) ;;
    1) failed=$((failed + 1)) ;;
  esac
  echo "tests: $passed passed, $failed failed"
  [ $rc -eq 0 ] && [ $canary_rc != 1 ]
  exit $?
fi

# Inside the canary its namespace stands for the host: every step makes a sandbox of its own, as it
# does on a developer's machine, rather than taking the canary's for one.
unset KELMA_SANDBOX KELMA_NETNS

jobs=$(nproc)
passed=0
failed=0
status=0

run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build/$preset.log" 2>&1 ||
     ! cmake --build --preset "$preset" -j "$jobs" >>"build/$preset.log" 2>&1; then
    tail -n 60 "build/$preset.log"
    echo "=== $preset: build failed"
    failed=$((failed + 1))
    status=1
    return
  fi
  echo "=== $preset: tests"
  local out
  out=$(ctest --preset "$preset" 2>&1)
  local rc=$?
  echo "$out" | grep -v -E '^\s*(Start|[0-9]+/[0-9]+ Test)' || true
  local summary
  summary=$(echo "$out" | grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' | tail -n 1)
  if [ -n "$summary" ]; then
    local total fails
    total=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
    fails=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  elif [ $rc -ne 0 ]; then
    failed=$((failed + 1))
  fi
  [ $rc -eq 0 ] || status=1
}

# The sanitizer builds and the Wine prefixes are needed only for their own tests: with
# KELMA_PRUNE_BUILDS=1 (the default when CI is set) each is removed once its tests have run, so
# that a run needs room for about two builds at a time rather than four (a Wine prefix is about
# 0.7 GB, and the Windows tests make six).
prune=${KELMA_PRUNE_BUILDS:-$([ -n "${CI:-}" ] && echo 1 || echo 0)}

mkdir -p build
for preset in native asan tsan windows; do
  run_preset "$preset"
  case $preset in
    asan | tsan) [ "$prune" = 1 ] && rm -rf "build/$preset" ;;
    windows) [ "$prune" = 1 ] && rm -rf build/windows/wineprefix* ;;
  esac
done

# A script step whose output has one "ok ..." or "FAIL ..." line per check.
run_checks() {
  local name=$1
  shift
  echo "=== $name"
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  echo "$out" | grep -v '^ok ' || true
  local oks fails
  oks=$(echo "$out" | grep -c '^ok ')
  fails=$(echo "$out" | grep -c '^FAIL ')
  passed=$((passed + oks))
  failed=$((failed + fails))
  if [ $rc -ne 0 ]; then
    [ "$fails" -gt 0 ] || failed=$((failed + 1))
    status=1
  fi
}

# kelma as consumers get it: Release builds on three compilers, install, find_package, pkg-config,
# FetchContent.
run_checks consumers tests/consumers/run.sh

# The Python wheels, the NuGet package and the Unity package as their users install them.
run_checks packages tests/bindings/packages/run.sh build/native build/windows

if [ -x tests/fuzz/run-fuzzers.sh ]; then
  echo "=== fuzz"
  if tests/fuzz/run-fuzzers.sh; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
fi

echo "=== format"
if git ls-files '*.c' '*.cpp' '*.h' ':!third_party' | xargs clang-format --dry-run --Werror; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

echo "$passed $failed" >"$KELMA_CANARY_COUNTS"
exit $status

#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test: native, AddressSanitizer+UBSan,
# ThreadSanitizer, the Windows DLL under Wine, the fuzzers for a short fixed time, and the
# formatting check. Ends with one line: "tests: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup-deps.sh || exit 1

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

mkdir -p build
for preset in native asan tsan windows; do
  run_preset "$preset"
done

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
if git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

echo "tests: $passed passed, $failed failed"
exit $status

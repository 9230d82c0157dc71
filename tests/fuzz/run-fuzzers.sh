#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang) and runs each for a short fixed
# time on its seed corpus. New inputs go to a scratch corpus, never into the repository;
# a crash, hang or runaway allocation is kept in the build folder and fails the run.
#   FUZZ_SECONDS   time per fuzzer (default 20)
#   FUZZ_BUILD_DIR build folder (default build/fuzz, the preset's)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD_DIR:-build/fuzz}
fuzzers=(protocol_fuzzer recording_fuzzer lan_fuzzer profile_fuzzer games_fuzzer)
corpora=(tests/fuzz/corpus/protocol tests/fuzz/corpus/recording tests/fuzz/corpus/lan
  tests/fuzz/corpus/profile tests/fuzz/corpus/games)

mkdir -p "$(dirname "$build")"
cmake --preset fuzz -B "$build" >"$build.log" 2>&1 || { tail -n 40 "$build.log"; exit 1; }
cmake --build "$build" --target "${fuzzers[@]}" -j "$(nproc)" >>"$build.log" 2>&1 ||
  { tail -n 40 "$build.log"; exit 1; }

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
status=0
for i in "${!fuzzers[@]}"; do
  name=${fuzzers[$i]}
  scratch=$(mktemp -d)
  echo "--- $name: ${seconds}s"
  if ! "$build/tests/fuzz/$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$scratch" "${corpora[$i]}" >"$build/$name.log" 2>&1; then
    tail -n 60 "$build/$name.log"
    echo "--- $name: FAILED (inputs in $artifacts)"
    status=1
  else
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$build/$name.log" || true
  fi
  rm -rf "$scratch"
done
exit $status

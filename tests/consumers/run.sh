#!/usr/bin/env bash
# kelma as its consumers get it. Builds the library in Release with warnings as errors on GCC,
# clang and mingw-w64; installs the GCC build into a temporary prefix and checks the installed
# files, the SONAME and the exported symbols; then builds and runs a small consumer by
# find_package, by pkg-config and by FetchContent (add_subdirectory), and loads the Python
# binding from the prefix. Prints one "ok"/"FAIL" line per check; fails when any check fails.
# Usage: tests/consumers/run.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(( $(nproc) / 3 + 1 ))
failures=0

check() {
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    tail -n 30 "$work/out"
    failures=$((failures + 1))
  fi
}

# The library alone, as a consumer's Release build makes it: no tests, benchmarks or examples.
build_library() {
  local name=$1
  shift
  cmake -S "$root" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKELMA_WARNINGS_AS_ERRORS=ON -DKELMA_BUILD_TESTS=OFF -DKELMA_BUILD_BENCHMARKS=OFF \
    -DKELMA_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$work/prefix" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    ! grep -q 'warning:' "$work/$name.log" || { tail -n 40 "$work/$name.log"; return 1; }
}
build_library gcc & gcc=$!
build_library clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ & clang=$!
build_library mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" & mingw=$!
check "Release build of the library with GCC, no warnings" wait $gcc
check "Release build of the library with clang, no warnings" wait $clang
check "Release build of the library with mingw-w64, no warnings" wait $mingw

check "install into a temporary prefix" cmake --install "$work/gcc"
prefix=$work/prefix
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed.txt"
echo "installed files:"
sed 's/^/  /' "$work/installed.txt"
# The documents of docs/ are every one of the source tree's (with their pictures), whatever their
# names: checked apart.
check "the installed files are the expected ones" sh -c \
  "grep -v '^share/doc/kelma/docs/' '$work/installed.txt' | diff '$here/installed-files.txt' -"
check "every document of docs/ is installed" sh -c "
  cd '$root/docs' && ls *.md *.png *.svg | sort | sed 's|^|share/doc/kelma/docs/|' >'$work/docs.txt' &&
  grep '^share/doc/kelma/docs/' '$work/installed.txt' | diff '$work/docs.txt' -"
lib=$prefix/lib/libkelma.so.1.4.0
check "SONAME libkelma.so.1" sh -c "readelf -d '$lib' | grep -q 'Library soname: \[libkelma.so.1\]'"
# Every defined dynamic symbol is a flat function (kelma_seat_* included) or a member of
# KELMASDK::KELMA / ::Debug.
check "only the API is exported" sh -c "
  nm -D --defined-only '$lib' | awk '{print \$3}' >'$work/symbols.txt'
  grep -q '^kelmaOpen\$' '$work/symbols.txt' &&
    ! grep -v -E '^(kelma[A-Za-z0-9_]+|_ZNK?8KELMASDK(5KELMA|5Debug)[A-Za-z0-9_]+)\$' '$work/symbols.txt'"

check "find_package consumer builds" sh -c "
  cmake -S '$here/find_package' -B '$work/fp' -G Ninja -DCMAKE_PREFIX_PATH='$prefix' &&
  cmake --build '$work/fp'"
check "find_package consumer runs (C++)" "$work/fp/consumer_cpp"
check "find_package consumer runs (C)" "$work/fp/consumer_c"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
check "pkg-config reports 1.4.0" sh -c '[ "$(pkg-config --modversion kelma)" = 1.4.0 ]'
check "pkg-config consumer builds" sh -c "
  cc -std=c99 -Wall -Werror '$here/consumer.c' -o '$work/pc_consumer' \$(pkg-config --cflags --libs kelma)"
check "pkg-config consumer runs" env LD_LIBRARY_PATH="$prefix/lib" "$work/pc_consumer"

check "FetchContent consumer builds without kelma's tests" sh -c "
  cmake -S '$here/fetch_content' -B '$work/fc' -G Ninja -DKELMA_SOURCE_DIR='$root' &&
  cmake --build '$work/fc' -j $jobs"
check "FetchContent consumer runs" "$work/fc/consumer_cpp"

check "the installed Python binding finds the installed library" env -u KELMA_LIBRARY python3 -c "
import sys; sys.path.insert(0, '$prefix/share/kelma/python')
import kelma
assert kelma.library()._name.startswith('$prefix/lib/'), kelma.library()._name
assert kelma.Seat().state == kelma.State.NOT_OPEN"

[ $failures -eq 0 ] && echo "consumers: all checks passed" || echo "consumers: $failures failed"
exit $((failures > 0))

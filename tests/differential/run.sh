#!/bin/sh
# Runs the fixed drive (drive.c) against the controller simulator playing MODEL's identification
# line and compares its transcript with the one the build before recorded (EXPECTED): every
# command on the wire, the states and the backlog. The cycles of the profile's blend (marked by
# the raw command "blend;") depend on the clock and are left out; so is the terminal's name.
# Usage: run.sh SIMULATOR DRIVE IDENTIFICATION EXPECTED [--record]
set -eu
sim=$1
drive=$2
id=$3
expected=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
rc=0
"$here/../hosts/run-with-simulator.sh" "$sim" --sim-arg --id --sim-arg "$id" -- "$drive" \
  >raw.txt || rc=$?
[ $rc -eq 77 ] && exit 77
[ $rc -eq 0 ] || { cat raw.txt; exit $rc; }
# The blend: every command after the marked cycle before the load, up to the last marker.
awk '
  /^wire / { wire[++n] = $0; next }
  { rest[++m] = $0 }
  END {
    first = 0; last = 0
    for (i = 1; i <= n; i++) if (wire[i] == "wire blend;") { if (!first) first = i; last = i }
    if (!first) { first = n; last = n }
    for (i = 1; i <= first; i++) print wire[i]
    if (last > first) print "wire (the blend)"
    for (i = last + 1; i <= n; i++) print wire[i]
    for (i = 1; i <= m; i++) print rest[i]
  }' raw.txt | sed -E 's#/dev/pts/[0-9]+#/dev/pts/N#g' >transcript.txt
if [ "${5:-}" = --record ]; then
  cp transcript.txt "$expected"
  echo "recorded $expected"
  exit 0
fi
if ! diff -u "$expected" transcript.txt; then
  echo "differential: the transcript differs from the build before's ($expected)"
  exit 1
fi
echo "differential: $(grep -c '^wire ' transcript.txt) wire lines, states and backlog as before"

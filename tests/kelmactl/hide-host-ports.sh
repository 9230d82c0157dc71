#!/bin/sh
# Runs a command in a mount namespace of its own, in which every serial device of the host is
# covered by /dev/null: a port walk that probes every port then meets only simulators (whose
# pseudo-terminals stay visible). Exits 77 when no such namespace may be made here.
# Usage: hide-host-ports.sh PROGRAM [ARGS...]
for flags in -m -rm; do
  if unshare $flags true 2>/dev/null; then
    exec unshare $flags sh -c '
      for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
        [ -e "$device" ] || continue
        mount --bind /dev/null "$device" || exit 77
      done
      exec "$@"' hide-host-ports "$@"
  fi
done
exit 77

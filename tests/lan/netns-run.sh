#!/bin/sh
# Runs a program in a network namespace of its own that holds only a loopback interface, so
# that the protocol's fixed UDP ports and the discovery's broadcasts meet nobody else.
# Usage: netns-run.sh PROGRAM [ARGS...]
# Where no namespace may be made, the program runs directly (the tests then inject a
# loopback-only interface list). A test that needs
# the namespace finds KELMA_NETNS=1 in its environment only inside one.
for flags in -n -rn; do
  if unshare $flags sh -c 'ip link set lo up' 2>/dev/null; then
    exec env KELMA_NETNS=1 unshare $flags sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
  fi
done
echo "netns-run: no network namespace may be made here (unshare -n and -rn refused);" \
  "running outside one" >&2
exec "$@"

#!/bin/sh
# Runs a Windows program under Wine in a network namespace that holds only loopback, so that
# Wine's interface list holds only loopback too. Wine's sockets belong to the wineserver, so
# the server must run inside the namespace as well: the prefix is used by this script alone,
# a server left running for it is shut down first, and the run ends by shutting it down.
# Usage: wine-netns-run.sh WINE_RUN NETNS_PREFIX FALLBACK_PREFIX PROGRAM [ARGS...]
# Where no namespace may be made, the program runs in FALLBACK_PREFIX outside (the tests then
# inject a loopback-only interface list). A test that needs
# the namespace finds KELMA_NETNS=1 in its environment only inside one.
wine_run=$1
netns_prefix=$2
fallback_prefix=$3
shift 3
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
for flags in -n -rn; do
  if unshare $flags sh -c 'ip link set lo up' 2>/dev/null; then
    exec env KELMA_NETNS=1 WINEPREFIX="$netns_prefix" unshare $flags sh -c '
      ip link set lo up || exit 1
      server=$1 wine_run=$2 prefix=$3
      shift 3
      "$server" -k 2>/dev/null
      "$wine_run" "$prefix" "$@"
      rc=$?
      "$server" -k 2>/dev/null
      exit $rc' wine-netns-run "$server" "$wine_run" "$netns_prefix" "$@"
  fi
done
echo "netns-run: no network namespace may be made here (unshare -n and -rn refused);" \
  "running outside one" >&2
exec "$wine_run" "$fallback_prefix" "$@"

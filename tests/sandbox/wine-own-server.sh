#!/bin/sh
# Runs a Windows program under Wine in a prefix that this script alone uses, with a wineserver
# started for this run: Wine's sockets and file opens belong to the server, so inside a
# sandbox's network namespace the server must run there too. A server left running for the
# prefix is shut down first, and the run ends by shutting it down.
# Usage: wine-own-server.sh WINE_RUN PREFIX PROGRAM [ARGS...]
wine_run=$1
prefix=$2
shift 2
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$prefix"
"$server" -k 2>/dev/null
"$wine_run" "$prefix" "$@"
rc=$?
"$server" -k 2>/dev/null
exit $rc

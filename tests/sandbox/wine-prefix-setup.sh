#!/bin/sh
# Boots the Wine prefix that the Windows test programs share and pins the COM ports that tests
# link to simulators (Software\Wine\Ports), then waits for that Wine session to end. Wine's
# mount manager maps COM ports when a session starts, and in the test sandbox it finds no
# serial device of the host: a pinned port is listed from the next session on.
# Usage: wine-prefix-setup.sh WINE_RUN PREFIX [COMn=PATH]...
set -eu
wine_run=$1
prefix=$2
shift 2
export WINEPREFIX="$(realpath -m "$prefix")"
"$wine_run" "$prefix" cmd /c exit
for pin in "$@"; do
  if ! grep -qF "\"${pin%%=*}\"=\"${pin#*=}\"" "$prefix/system.reg" 2>/dev/null; then
    "$wine_run" "$prefix" reg add 'HKLM\Software\Wine\Ports' /v "${pin%%=*}" /d "${pin#*=}" /f \
      >/dev/null
  fi
done
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w

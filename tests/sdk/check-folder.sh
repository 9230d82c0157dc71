#!/bin/sh
# Checks the Windows SDK folder: its files, the version resource of kelma.dll (read back with
# llvm-readobj), the stripped DLL and its debug link, and the flat functions in kelma.lib.
# Usage: check-folder.sh SDK_DIR READOBJ PYTHON READ_VERSION_PY VERSION
sdk=$1 readobj=$2 python=$3 read_version=$4 version=$5
failures=0
check() {
  what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

for file in bin/kelma.dll bin/kelma.dll.debug lib/kelma.lib lib/libkelma.dll.a lib/kelma.def \
  include/kelma.h bindings/csharp/Kelma.cs bindings/python/kelma.py examples/move_seat.c \
  examples/move_seat.cpp examples/MoveSeat.cs examples/move_seat.py docs/api.md LICENSE \
  CHANGELOG.md README.md; do
  check "$file is there" test -s "$sdk/$file"
done

resource=$("$readobj" --coff-resources "$sdk/bin/kelma.dll" | "$python" "$read_version")
echo "$resource" | sed 's/^/  /'
for line in "fixed.FileVersion=$version.0" "fixed.ProductVersion=$version.0" \
  "FileVersion=$version" "ProductVersion=$version" "CompanyName=Travenor"; do
  check "version resource: $line" sh -c 'echo "$1" | grep -qxF "$2"' - "$resource" "$line"
done
check "version resource: a description" sh -c 'echo "$1" | grep -q "^FileDescription=kelma"' - "$resource"

sections=$("$readobj" --sections "$sdk/bin/kelma.dll" | sed -n 's/^ *Name: \([^ ]*\).*/\1/p')
check "kelma.dll carries no debug information" sh -c '! echo "$1" | grep -q "^\.debug_"' - "$sections"
check "kelma.dll links to its debug file" sh -c 'echo "$1" | grep -qx "\.gnu_debuglink"' - "$sections"
check "kelma.dll.debug holds the debug information" sh -c \
  '"$1" --sections "$2" | grep -q "Name: \.debug_info"' - "$readobj" "$sdk/bin/kelma.dll.debug"
check "kelma.lib imports kelmaOpen and kelmaWrite from kelma.dll" sh -c \
  'llvm-nm "$1" 2>/dev/null | grep -q "__imp_kelmaOpen" && llvm-nm "$1" | grep -q "__imp_kelmaWrite"' \
  - "$sdk/lib/kelma.lib"
exit $((failures > 0))

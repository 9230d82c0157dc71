#!/bin/sh
# Checks the Windows SDK folder: its files, the version resource of kelma.dll (read back with
# llvm-readobj) and its image version, the stripped DLL and kelmactl.exe and their debug links,
# the flat functions in kelma.lib, and every file a shipped document links.
# Usage: check-folder.sh SDK_DIR READOBJ PYTHON READ_VERSION_PY VERSION CHECK_LINKS_PY
sdk=$1 readobj=$2 python=$3 read_version=$4 version=$5 check_links=$6
failures=0
check() {
  what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

for file in bin/kelma.dll bin/kelma.dll.debug lib/kelma.lib lib/libkelma.dll.a lib/kelma.def \
  include/kelma.h bindings/csharp/Kelma.cs bindings/python/kelma.py examples/move_seat.c \
  examples/move_seat.cpp examples/MoveSeat.cs examples/move_seat.py docs/api.md LICENSE \
  CHANGELOG.md README.md THIRD-PARTY-NOTICES docs/architecture.md docs/recording.md \
  docs/kelmactl-plot.png bin/kelmactl.exe bin/kelmactl.exe.debug; do
  check "$file is there" test -s "$sdk/$file"
done

resource=$("$readobj" --coff-resources "$sdk/bin/kelma.dll" | "$python" "$read_version")
echo "$resource" | sed 's/^/  /'
for line in "fixed.FileVersion=$version.0" "fixed.ProductVersion=$version.0" \
  "FileVersion=$version" "ProductVersion=$version" "CompanyName=Travenor"; do
  check "version resource: $line" sh -c 'echo "$1" | grep -qxF "$2"' - "$resource" "$line"
done
check "version resource: a description" sh -c 'echo "$1" | grep -q "^FileDescription=kelma"' - "$resource"

# The PE header's image version is the library's major.minor.
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
headers=$("$readobj" --file-headers "$sdk/bin/kelma.dll")
check "kelma.dll image version $major.$minor" sh -c \
  'echo "$1" | grep -qx " *MajorImageVersion: $2" && echo "$1" | grep -qx " *MinorImageVersion: $3"' \
  - "$headers" "$major" "$minor"

for binary in kelma.dll kelmactl.exe; do
  sections=$("$readobj" --sections "$sdk/bin/$binary" | sed -n 's/^ *Name: \([^ ]*\).*/\1/p')
  check "$binary carries no debug information" sh -c '! echo "$1" | grep -q "^\.debug_"' - "$sections"
  check "$binary links to its debug file" sh -c 'echo "$1" | grep -qx "\.gnu_debuglink"' - "$sections"
  check "$binary.debug holds the debug information" sh -c \
    '"$1" --sections "$2" | grep -q "Name: \.debug_info"' - "$readobj" "$sdk/bin/$binary.debug"
done
check "THIRD-PARTY-NOTICES holds picojson's and winpthreads' licences" sh -c \
  'grep -q "Kazuho Oku" "$1" && grep -q winpthreads "$1"' - "$sdk/THIRD-PARTY-NOTICES"
check "every file a shipped document links is shipped" "$python" "$check_links" "$sdk"
check "kelma.lib imports kelmaOpen and kelmaWrite from kelma.dll" sh -c \
  'llvm-nm "$1" 2>/dev/null | grep -q "__imp_kelmaOpen" && llvm-nm "$1" | grep -q "__imp_kelmaWrite"' \
  - "$sdk/lib/kelma.lib"
exit $((failures > 0))

#!/bin/sh
# The README's Install section, verbatim, on a fresh clone: every line of its ```sh blocks runs,
# in order, in a clone of this repository's committed tree (with a private HOME, TMPDIR and
# settings folder), and must succeed; then the packages it names must be there.
# Usage: readme_install.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-hardlinks "$source" "$work/kelma"
mkdir -m 700 "$work/home" "$work/tmp"
# The section's shell blocks, as the reader sees them.
awk '/^## Install$/ { inside = 1; next } /^## / { inside = 0 }
     inside && /^```sh$/ { block = 1; next } block && /^```$/ { block = 0; next }
     inside && block { print }' "$work/kelma/README.md" >"$work/install.sh"
[ -s "$work/install.sh" ] || { echo "FAIL the README's Install section has no sh block"; exit 1; }
echo "--- the Install section's lines"
cat "$work/install.sh"
cd "$work/kelma"
while IFS= read -r line; do
  echo "+ $line"
  if ! HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config sh -c "$line" \
    >"$work/line.log" 2>&1; then
    echo "FAIL: $line"
    tail -n 30 "$work/line.log"
    exit 1
  fi
  tail -n 3 "$work/line.log"
done <"$work/install.sh"
version=$(sed -n 's/^#define KELMA_VERSION_STRING "\(.*\)"$/\1/p' include/kelma.h)
for made in build/native/packages/kelma-"$version"-py3-none-manylinux_2_*_x86_64.whl \
  build/windows/packages/kelma-"$version"-py3-none-win_amd64.whl \
  build/native/packages/Kelma."$version".nupkg build/native/packages/com.travenor.kelma-"$version".tgz \
  nuget-packages/Kelma."$version"/lib/netstandard2.0/Kelma.dll; do
  [ -e "$made" ] || { echo "FAIL the Install section did not make $made"; exit 1; }
done
grep -q "manylinux_2_$(sed -n 's/.*manylinux_2_\([0-9]*\)_x86_64.*/\1/p' <<EOF2
$(ls build/native/packages/)
EOF2
)_x86_64" README.md || { echo "FAIL the README names another manylinux tag than the build makes"; exit 1; }
echo "ok the README's Install section runs verbatim on a fresh clone"

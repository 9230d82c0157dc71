#!/bin/sh
# Installs the build into a temporary prefix and checks what a user gets: kelmactl and the
# simulators in bin/, the documents with the pictures they show and the third-party notices in
# the doc folder, and every file a shipped document links.
# Usage: check-install.sh BUILD_DIR PYTHON CHECK_LINKS_PY
build=$1 python=$2 check_links=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
check() {
  what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log"; exit 1; }
doc=$prefix/share/doc/kelma
for file in bin/kelmactl bin/kelma-controller-sim bin/kelma-lan-sim; do
  check "$file is there" test -x "$prefix/$file"
done
check "the installed kelmactl runs" sh -c '"$1" --version >/dev/null' - "$prefix/bin/kelmactl"
for file in README.md CHANGELOG.md LICENSE THIRD-PARTY-NOTICES docs/api.md docs/architecture.md \
  docs/recording.md docs/kelmactl-plot.png; do
  check "share/doc/kelma/$file is there" test -s "$doc/$file"
done
check "THIRD-PARTY-NOTICES holds picojson's licence" grep -q "Kazuho Oku" "$doc/THIRD-PARTY-NOTICES"
check "every file a shipped document links is shipped" "$python" "$check_links" "$doc"
exit $((failures > 0))

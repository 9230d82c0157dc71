#!/bin/bash
# Builds this folder's line benchmarks against the library of an older commit, for
# compare_line_speed.py: a private worktree of COMMIT under DIR, with this folder and the
# controller simulator copied in. Builds from before the port names became UTF-8 (96bfe18) take
# wide port names: the two places where the benchmarks hand the simulator's port name to the
# library are widened in the copy. Builds from before the vendored picojson take this tree's.
#
#   bench/cycle_rate/make_baseline.sh COMMIT DIR [targets, default: line_speed line_reads]
#   e.g. bench/cycle_rate/make_baseline.sh 809d8cd /tmp/base-809d8cd
set -euo pipefail
commit=$1
dir=$2
shift 2
targets=${*:-line_speed line_reads}
here=$(cd "$(dirname "$0")/../.." && pwd)
git -C "$here" worktree add --detach "$dir" "$commit"
rm -rf "$dir/bench/cycle_rate" "$dir/tools/controller_sim"
cp -r "$here/bench/cycle_rate" "$dir/bench/cycle_rate"
cp -r "$here/tools/controller_sim" "$dir/tools/controller_sim"
if ! git -C "$here" merge-base --is-ancestor 96bfe18 "$commit"; then
  /usr/bin/python3 - "$dir/bench/cycle_rate" <<'PY'
import sys
folder = sys.argv[1]
wide = "[](const std::string& n) { return std::wstring(n.begin(), n.end()); }"
path = folder + "/seat_session.cpp"
text = open(path).read()
text = text.replace(
    "env.listSerialPorts = [port] { return std::vector<std::string>{port}; };",
    f"env.listSerialPorts = [port] {{ return std::vector<std::wstring>{{{wide}(port)}}; }};")
text = text.replace("env.portFileFolder = [folder] { return folder; };",
                    f"env.portFileFolder = [folder] {{ return {wide}(folder); }};")
open(path, "w").write(text)
path = folder + "/line_reads_bench.cpp"
text = open(path).read()
text = text.replace("OpenSerialPort(controller.PortName(), false)",
                    f"OpenSerialPort({wide}(controller.PortName()), false)")
open(path, "w").write(text)
PY
fi
cd "$dir"
cmake --preset release -DPICOJSON_INCLUDE_DIR="$here/third_party/picojson" > /dev/null
# shellcheck disable=SC2086
cmake --build --preset release --target $targets

#!/usr/bin/env bash
# The packages as their users get them, with no network: the Python wheels, the NuGet package and
# the Unity package, built from the native and windows presets' libraries. One "ok ..." or
# "FAIL ..." line per check. Programs that open the library run against the controller simulator
# in the test sandbox (tests/hosts/run-with-simulator.sh).
# Usage: tests/bindings/packages/run.sh [NATIVE_BUILD [WINDOWS_BUILD]]
set -uo pipefail
cd "$(dirname "$0")/../../.."
source_dir=$PWD
native=$(realpath "${1:-build/native}")
windows=$(realpath "${2:-build/windows}")
here=$source_dir/tests/bindings/packages
python=/usr/bin/python3
run=("$source_dir/tests/hosts/run-with-simulator.sh" "$native/tools/controller_sim/kelma-controller-sim" --)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

check() { # check NAME COMMAND...: ok when COMMAND succeeds; its output is shown when it fails
  local name=$1
  shift
  local out
  if out=$("$@" 2>&1); then
    echo "ok $name"
  else
    echo "FAIL $name"
    echo "$out" | tail -n 30 | sed 's/^/    /'
    status=1
  fi
}

version=$(sed -n 's/^#define KELMA_VERSION_STRING "\(.*\)"$/\1/p' include/kelma.h)
ls "$native"/tools/controller_sim/kelma-controller-sim >/dev/null 2>&1 ||
  { echo "FAIL the controller simulator is not built in $native"; exit 1; }
if ! cmake --build "$native" --target kelma_wheel kelma_nuget kelma_unity kelma_unreal >"$work/build.log" 2>&1 ||
   ! cmake --build "$windows" --target kelma_wheel >>"$work/build.log" 2>&1; then
  echo "FAIL the packages could not be built"
  tail -n 30 "$work/build.log"
  exit 1
fi
echo "ok the packages build (version $version)"
linux_wheel=$(ls "$native"/packages/kelma-"$version"-py3-none-manylinux_2_*_x86_64.whl | head -n 1)
glibc_tag=$(sed -n 's/.*-manylinux_2_\([0-9]*\)_x86_64\.whl$/\1/p' <<<"$linux_wheel")
windows_wheel=$windows/packages/kelma-$version-py3-none-win_amd64.whl
nupkg=$native/packages/Kelma.$version.nupkg
unity=$native/packages/com.travenor.kelma

# --- Python ---
wheel_drives_the_simulator() {
  "$python" -m venv "$work/venv" && "$work/venv/bin/pip" install -q --no-index "$linux_wheel" &&
    (cd "$work" && env -u PYTHONPATH -u LD_LIBRARY_PATH -u KELMA_LIBRARY \
      "${run[@]}" "$work/venv/bin/python" "$here/drive_seat.py")
}
check "the Linux wheel installs with pip --no-index and drives the simulator (no PYTHONPATH)" \
  wheel_drives_the_simulator
python_m_kelma() {
  local out
  # In the sandbox with the simulator: the ports are listed, none opened (first_hour.sh shows that
  # with a canary port).
  out=$(cd "$work" && env -u PYTHONPATH -u LD_LIBRARY_PATH -u KELMA_LIBRARY \
    "${run[@]}" "$work/venv/bin/python" -m kelma) &&
    echo "$out" && grep -qx "kelma $version for Python" <<<"$out" &&
    grep -q "^library: $work/venv/.*/site-packages/kelma/libkelma.so$" <<<"$out" &&
    grep -q -E "^(serial ports|seats)" <<<"$out"
}
check "python -m kelma prints the version, the bundled library and the seats or serial ports" python_m_kelma
refused_on_linux() {
  ! "$work/venv/bin/pip" install -q --no-index "$windows_wheel" 2>"$work/pip.err" &&
    grep -q "not a supported wheel on this platform" "$work/pip.err"
}
check "pip refuses the Windows wheel on Linux" refused_on_linux
refused_for_older_glibc() { # pip choosing for a system of the tag's glibc takes it, one older not
  local older=$((glibc_tag - 1))
  "$work/venv/bin/pip" download -q --no-index --find-links "$(dirname "$linux_wheel")" --only-binary=:all: \
    --platform "manylinux_2_${glibc_tag}_x86_64" -d "$work/download-tagged" kelma &&
    ! "$work/venv/bin/pip" download -q --no-index --find-links "$(dirname "$linux_wheel")" --only-binary=:all: \
      --platform "manylinux_2_${older}_x86_64" -d "$work/download-older" kelma 2>"$work/older.err" &&
    grep -q "No matching distribution" "$work/older.err"
}
check "the manylinux_2_${glibc_tag} wheel is taken for glibc 2.${glibc_tag} and refused for an older glibc" \
  refused_for_older_glibc
pep517_wheel() { # pyproject.toml's own backend, run by pip with no index and no isolation
  (cd "$work" && KELMA_WHEEL_LIBRARY=$native/src/libkelma.so "$work/venv/bin/pip" wheel -q --no-index \
    --no-build-isolation --no-deps -w "$work/pep517" "$source_dir/packaging/python") &&
    ls "$work/pep517/$(basename "$linux_wheel")" &&
    "$python" "$here/check_wheels.py" "$source_dir/include/kelma.h" \
      "$work/pep517/$(basename "$linux_wheel")" "$windows_wheel"
}
check "pip wheel --no-build-isolation builds the same wheel from pyproject.toml" pep517_wheel
check "the wheels' contents, tags, versions and the Windows DLL's exports" \
  "$python" "$here/check_wheels.py" "$source_dir/include/kelma.h" "$linux_wheel" "$windows_wheel"
check "a wheel of another system or machine names what it found, where, and why" \
  env -u KELMA_LIBRARY -u PYTHONPATH "$python" "$here/check_wrong_library.py" "$windows_wheel" "$work/wrong"

installed_example() {
  cmake --install "$native" --prefix "$work/prefix" >/dev/null &&
    (cd "$work" && env -u PYTHONPATH -u LD_LIBRARY_PATH -u KELMA_LIBRARY \
      "${run[@]}" "$python" "$work/prefix/share/kelma/examples/move_seat.py")
}
check "the installed Python example runs with no PYTHONPATH (it finds the installed binding)" installed_example

# --- NuGet ---
nuget_drives_the_simulator() {
  mkdir -p "$work/feed" "$work/consumer" && cp "$nupkg" "$work/feed/" &&
    (cd "$work/consumer" && HOME=$work/consumer nuget install Kelma -Source "$work/feed" \
      -OutputDirectory packages -NonInteractive) &&
    local lib=$work/consumer/packages/Kelma.$version/lib/net472 &&
    mcs -nologo -r:"$lib/Kelma.dll" -out:"$work/consumer/DriveSeat.exe" "$here/DriveSeat.cs" &&
    (cd "$work/consumer" && env -u LD_LIBRARY_PATH -u KELMA_LIBRARY MONO_PATH="$lib" \
      "${run[@]}" mono "$work/consumer/DriveSeat.exe")
}
check "nuget install from a local folder; a program built with mcs drives the simulator under mono" \
  nuget_drives_the_simulator
csharp_other_layouts() { # the ways a program may carry the package's files, each without a library path
  local pkg=$work/consumer/packages/Kelma.$version layout
  for layout in output-folder beside named; do
    rm -rf "$work/$layout" && mkdir -p "$work/$layout" &&
      cp "$pkg/lib/net472/Kelma.dll" "$work/consumer/DriveSeat.exe" "$work/$layout/" || return 1
    local named=
    case $layout in
      output-folder) cp -r "$pkg/runtimes" "$work/$layout/" ;; # as a .NET build lays it out
      beside) cp "$pkg/runtimes/linux-x64/native/libkelma.so" "$work/$layout/" ;;
      named) named=$pkg/runtimes/linux-x64/native/libkelma.so ;;
    esac
    echo "--- $layout"
    (cd "$work/$layout" && env -u LD_LIBRARY_PATH -u MONO_PATH ${named:+KELMA_LIBRARY=$named} \
      "${run[@]}" mono "$work/$layout/DriveSeat.exe") || return 1
  done
}
check "the binding copied into a program's folder finds runtimes/linux-x64/native, its own folder, KELMA_LIBRARY" \
  csharp_other_layouts
nuget_layout() {
  local list
  list=$(unzip -Z1 "$nupkg") &&
    for f in lib/net472/Kelma.dll lib/net472/Kelma.dll.config lib/netstandard2.0/Kelma.dll \
      lib/netstandard2.0/Kelma.dll.config runtimes/win-x64/native/kelma.dll \
      runtimes/linux-x64/native/libkelma.so README.md LICENSE icon.png Kelma.nuspec \
      '[Content_Types].xml' _rels/.rels; do
      grep -qxF "$f" <<<"$list" || { echo "missing $f"; return 1; }
    done &&
    unzip -p "$nupkg" Kelma.nuspec >"$work/Kelma.nuspec" &&
    "$python" "$here/check_nuspec.py" "$work/Kelma.nuspec" "$version" "$list" &&
    unzip -p "$nupkg" icon.png | head -c 8 | od -An -c | grep -q 'P   N   G'
}
check "the NuGet package holds both builds of the binding, both native libraries, README, icon and licence; its nuspec reads back" nuget_layout
netstandard_build() { # the netstandard2.0 assembly references netstandard alone, and a program runs on it
  mcs -nologo -out:"$work/AssemblyTarget.exe" "$here/AssemblyTarget.cs" &&
    local pkg=$work/consumer/packages/Kelma.$version out &&
    out=$(mono "$work/AssemblyTarget.exe" "$pkg/lib/netstandard2.0/Kelma.dll") && echo "$out" &&
    [ "$(grep -c '^reference ' <<<"$out")" = 1 ] && grep -qx "reference netstandard 2.0.0.0" <<<"$out" &&
    grep -qx "framework .NETStandard,Version=v2.0" <<<"$out" &&
    rm -rf "$work/standard" && mkdir -p "$work/standard" &&
    cp "$pkg/lib/netstandard2.0/Kelma.dll" "$pkg/runtimes/linux-x64/native/libkelma.so" \
      "$work/consumer/DriveSeat.exe" "$work/standard/" &&
    (cd "$work/standard" && env -u LD_LIBRARY_PATH -u MONO_PATH -u KELMA_LIBRARY \
      "${run[@]}" mono "$work/standard/DriveSeat.exe")
}
check "lib/netstandard2.0 references netstandard 2.0 alone and drives the simulator under mono" netstandard_build
csharp_missing_library() {
  mkdir -p "$work/alone" && cp "$work/consumer/packages/Kelma.$version/lib/net472/Kelma.dll" \
    "$work/consumer/DriveSeat.exe" "$work/alone/" &&
    local out &&
    out=$(cd "$work/alone" && env -u LD_LIBRARY_PATH -u KELMA_LIBRARY mono DriveSeat.exe missing) &&
    echo "$out" && grep -q "$work/alone/libkelma.so (no such file)" <<<"$out" &&
    grep -q "runtimes/linux-x64/native/libkelma.so (no such file)" <<<"$out" &&
    out=$(cd "$work/alone" && env -u LD_LIBRARY_PATH KELMA_LIBRARY="$windows/src/kelma.dll" \
      mono DriveSeat.exe missing) &&
    echo "$out" && grep -q "kelma.dll (a PE library for x86_64; this process needs an ELF library" <<<"$out" &&
    # An ELF header for aarch64, then nothing.
    "$python" -c 'import struct,sys; open(sys.argv[1],"wb").write(b"\x7fELF\x02\x01\x01"+bytes(9)+struct.pack("<HH",3,183)+bytes(44))' \
      "$work/alone/libkelma.so" &&
    out=$(cd "$work/alone" && env -u LD_LIBRARY_PATH -u KELMA_LIBRARY mono DriveSeat.exe missing) &&
    echo "$out" && grep -q "$work/alone/libkelma.so (a ELF library for aarch64; this process needs an ELF library for x86_64)" <<<"$out"
}
check "the C# binding without its library, or with one of another system or machine, throws naming where it looked" \
  csharp_missing_library

# --- Unity ---
check "the Unity package's JSON and .meta files are valid and name the right platforms" \
  "$python" "$here/check_unity.py" "$unity" "$version"
unity_compiles() {
  mcs -langversion:7 -warnaserror -nologo -target:library -define:UNITY_5_3_OR_NEWER \
    -out:"$work/KelmaUnity.dll" "$here/UnityEngine.cs" "$unity/Runtime/Kelma.cs" \
    "$unity"/Samples~/RigidbodySeat/*.cs
}
check "the Unity package's binding and sample compile with mcs against the UnityEngine stand-in" unity_compiles
telemetry() {
  mcs -nologo -out:"$work/TelemetryTest.exe" "$unity/Samples~/RigidbodySeat/MotionTelemetry.cs" \
    "$here/TelemetryTest.cs" && mono "$work/TelemetryTest.exe"
}
check "the sample's telemetry: acceleration and spin rates within 2 % of the closed forms" telemetry
# --- Unreal ---
check "the Unreal plug-in's .uplugin, Build.cs and libraries (the plug-in's C++ runs in tests/unreal)" \
  "$python" "$here/check_unreal.py" "$native/packages/unreal/Kelma" "$source_dir/include/kelma.h"
exit $status

"""Builds the NuGet package and the Unity package from the built libraries, with the public
header's version:

    make_packages.py nuget --linux-library SO --windows-library DLL --out DIR [--strip STRIP]
    make_packages.py unity --linux-library SO --windows-library DLL --out DIR [--strip STRIP]

nuget compiles the binding with mcs, stages it with both native libraries and packs it with
nuget (Kelma.<version>.nupkg); unity writes com.travenor.kelma/ (every file with its .meta, the
plugins with their platforms) and com.travenor.kelma-<version>.tgz.
"""

import argparse
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "python"))
from kelma_wheel import header_version, library_bytes  # noqa: E402


def _copy(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)


def _write(data, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as file:
        file.write(data)


def nuget(linux_library, windows_library, out, strip=None):
    version = header_version()
    staging = os.path.join(out, "nuget-staging")
    shutil.rmtree(staging, ignore_errors=True)
    lib = os.path.join(staging, "lib", "net472")
    os.makedirs(lib)
    subprocess.run(
        ["mcs", "-langversion:7", "-warnaserror", "-nowarn:1591", "-nologo", "-sdk:4.7.2", "-target:library",
         "-out:" + os.path.join(lib, "Kelma.dll"), "-doc:" + os.path.join(lib, "Kelma.xml"),
         os.path.join(SOURCE, "bindings", "csharp", "Kelma.cs")],
        check=True,
    )
    _copy(os.path.join(HERE, "nuget", "Kelma.dll.config"), os.path.join(lib, "Kelma.dll.config"))
    _write(library_bytes(windows_library, strip), os.path.join(staging, "runtimes", "win-x64", "native", "kelma.dll"))
    _write(library_bytes(linux_library, strip),
           os.path.join(staging, "runtimes", "linux-x64", "native", "libkelma.so"))
    _copy(os.path.join(HERE, "nuget", "README.md"), os.path.join(staging, "README.md"))
    _copy(os.path.join(SOURCE, "LICENSE"), os.path.join(staging, "LICENSE"))
    for stale in os.listdir(out):
        if stale.startswith("Kelma.") and stale.endswith(".nupkg"):
            os.remove(os.path.join(out, stale))
    subprocess.run(
        ["nuget", "pack", os.path.join(HERE, "nuget", "Kelma.nuspec"), "-NonInteractive",
         "-NoPackageAnalysis", "-BasePath", staging, "-OutputDirectory", out,
         "-Properties", f"version={version}"],
        check=True, stdout=subprocess.DEVNULL,
        env=dict(os.environ, HOME=os.path.join(out, "nuget-home")),
    )
    return os.path.join(out, f"Kelma.{version}.nupkg")


def _guid(path):
    return hashlib.md5(("com.travenor.kelma/" + path).encode()).hexdigest()


_FOLDER_META = "fileFormatVersion: 2\nguid: {guid}\nfolderAsset: yes\nDefaultImporter:\n  externalObjects: {{}}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n"
_TEXT_META = "fileFormatVersion: 2\nguid: {guid}\nTextScriptImporter:\n  externalObjects: {{}}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n"
_SCRIPT_META = "fileFormatVersion: 2\nguid: {guid}\nMonoImporter:\n  externalObjects: {{}}\n  serializedVersion: 2\n  defaultReferences: []\n  executionOrder: 0\n  icon: {{instanceID: 0}}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n"
_ASMDEF_META = "fileFormatVersion: 2\nguid: {guid}\nAssemblyDefinitionImporter:\n  externalObjects: {{}}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n"

# Plugin import settings: each native library for its own system, 64-bit x86, in the editor and
# in standalone players; every other platform off.
_PLUGIN_META = """fileFormatVersion: 2
guid: {guid}
PluginImporter:
  externalObjects: {{}}
  serializedVersion: 2
  iconMap: {{}}
  executionOrder: {{}}
  defineConstraints: []
  isPreloaded: 0
  isOverridable: 0
  isExplicitlyReferenced: 0
  validateReferences: 1
  platformData:
  - first:
      : Any
    second:
      enabled: 0
      settings:
        Exclude Editor: 0
        Exclude Linux64: {exclude_linux}
        Exclude OSXUniversal: 1
        Exclude Win: 1
        Exclude Win64: {exclude_windows}
  - first:
      Any: 
    second:
      enabled: 0
      settings: {{}}
  - first:
      Editor: Editor
    second:
      enabled: 1
      settings:
        CPU: x86_64
        DefaultValueInitialized: true
        OS: {editor_os}
  - first:
      Standalone: Linux64
    second:
      enabled: {linux}
      settings:
        CPU: {linux_cpu}
  - first:
      Standalone: OSXUniversal
    second:
      enabled: 0
      settings:
        CPU: None
  - first:
      Standalone: Win
    second:
      enabled: 0
      settings:
        CPU: None
  - first:
      Standalone: Win64
    second:
      enabled: {windows}
      settings:
        CPU: {windows_cpu}
  userData: 
  assetBundleName: 
  assetBundleVariant: 
"""


def _plugin_meta(path, system):
    linux = system == "Linux"
    return _PLUGIN_META.format(
        guid=_guid(path), editor_os=system, linux=int(linux), windows=int(not linux),
        exclude_linux=int(not linux), exclude_windows=int(linux),
        linux_cpu="x86_64" if linux else "None", windows_cpu="None" if linux else "x86_64",
    )


def unity(linux_library, windows_library, out, strip=None):
    version = header_version()
    root = os.path.join(out, "com.travenor.kelma")
    shutil.rmtree(root, ignore_errors=True)
    source = os.path.join(HERE, "unity")
    files = {
        "package.json": open(os.path.join(source, "package.json.in"), encoding="utf-8").read()
        .replace("@KELMA_VERSION@", version).encode(),
        "README.md": open(os.path.join(source, "README.md"), "rb").read(),
        "LICENSE.md": open(os.path.join(SOURCE, "LICENSE"), "rb").read(),
        "Runtime/Kelma.asmdef": open(os.path.join(source, "Runtime", "Kelma.asmdef"), "rb").read(),
        "Runtime/Kelma.cs": open(os.path.join(SOURCE, "bindings", "csharp", "Kelma.cs"), "rb").read(),
        "Plugins/x86_64/kelma.dll": library_bytes(windows_library, strip),
        "Plugins/x86_64/libkelma.so": library_bytes(linux_library, strip),
    }
    samples = os.path.join(source, "Samples~", "RigidbodySeat")
    for name in sorted(os.listdir(samples)):
        files[f"Samples~/RigidbodySeat/{name}"] = open(os.path.join(samples, name), "rb").read()
    metas = {}
    folders = set()
    for path in files:
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add("/".join(parts[:i]))
        # Unity ignores folders ending in "~" and everything in them: they carry no .meta.
        if "Samples~" in path:
            continue
        if path == "Plugins/x86_64/kelma.dll":
            metas[path] = _plugin_meta(path, "Windows")
        elif path == "Plugins/x86_64/libkelma.so":
            metas[path] = _plugin_meta(path, "Linux")
        elif path.endswith(".cs"):
            metas[path] = _SCRIPT_META.format(guid=_guid(path))
        elif path.endswith(".asmdef"):
            metas[path] = _ASMDEF_META.format(guid=_guid(path))
        else:
            metas[path] = _TEXT_META.format(guid=_guid(path))
    for folder in folders:
        if "~" not in folder:
            metas[folder] = _FOLDER_META.format(guid=_guid(folder + "/"))
    for path, data in files.items():
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as file:
            file.write(data)
    for path, text in metas.items():
        with open(os.path.join(root, path + ".meta"), "w", encoding="utf-8") as file:
            file.write(text)
    archive = os.path.join(out, f"com.travenor.kelma-{version}.tgz")
    with tarfile.open(archive, "w:gz") as tgz:
        for dirpath, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                full = os.path.join(dirpath, name)
                tgz.add(full, arcname="package/" + os.path.relpath(full, root).replace(os.sep, "/"))
    return archive


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=("nuget", "unity"))
    parser.add_argument("--linux-library", required=True)
    parser.add_argument("--windows-library", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--strip", help="a strip program for both formats: libraries without debug information")
    options = parser.parse_args()
    for library in (options.linux_library, options.windows_library):
        if not os.path.isfile(library):
            raise SystemExit(f"{library}: no such file (build the native and windows presets first)")
    os.makedirs(options.out, exist_ok=True)
    build = nuget if options.kind == "nuget" else unity
    print(build(options.linux_library, options.windows_library, os.path.abspath(options.out), options.strip))


if __name__ == "__main__":
    main()

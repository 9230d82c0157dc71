"""Builds the NuGet package and the Unity package from the built libraries, with the public
header's version:

    make_packages.py nuget --linux-library SO --windows-library DLL --out DIR [--strip STRIP]
    make_packages.py unity --linux-library SO --windows-library DLL --out DIR [--strip STRIP]
    make_packages.py unreal --linux-library SO --windows-library DLL --out DIR [--strip STRIP]

nuget compiles the binding with mcs (the .NET Framework 4.7.2 profile), retargets a copy to
.NET Standard 2.0 (nuget/Retarget.cs), stages both with the native libraries, the readme, the
licence and the icon, and writes Kelma.<version>.nupkg as NuGet lays a package out (Debian's
nuget 2.8 cannot pack the license expression, repository, readme and icon fields); unity writes com.travenor.kelma/ (every file with its .meta, the
plugins with their platforms) and com.travenor.kelma-<version>.tgz.
"""

import argparse
import glob
import hashlib
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import zipfile
import zlib
from xml.etree import ElementTree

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


# The project's repository, named in the package's metadata.
REPOSITORY = os.environ.get("KELMA_PACKAGE_REPOSITORY", "https://github.com/travenor/kelma")
NETSTANDARD = "/usr/lib/mono/4.7.2-api/Facades/netstandard.dll"


def _icon():
    """The package's 64x64 icon: a seat on its platform, drawn here so that the tree holds no
    image file."""
    blue, white, clear = b"\x1f\x4e\x8c\xff", b"\xff\xff\xff\xff", b"\x00\x00\x00\x00"
    rows = []
    for y in range(64):
        row = bytearray(b"\x00")
        for x in range(64):
            inside = 4 <= x < 60 and 4 <= y < 60
            seat = (20 <= x < 26 and 12 <= y < 40) or (20 <= x < 46 and 34 <= y < 40)
            legs = y >= 40 and y < 50 and (abs(x - 24) < 2 or abs(x - 42) < 2 or abs(x - 33) < 2)
            base = 14 <= x < 52 and 50 <= y < 54
            row += white if inside and (seat or legs or base) else blue if inside else clear
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def _cecil():
    """Mono.Cecil from Mono's own assemblies (mono-devel), for the retargeting."""
    found = sorted(glob.glob("/usr/lib/mono/gac/Mono.Cecil/0.1[1-9]*/Mono.Cecil.dll"))
    if not found:
        raise SystemExit("Mono.Cecil 0.11 or later is not in /usr/lib/mono/gac (Debian's mono-devel)")
    return found[-1]


def _retarget(assembly, target, work):
    """A copy of the 4.7.2 assembly that references netstandard 2.0 alone (Retarget.cs)."""
    cecil = _cecil()
    tool = os.path.join(work, "Retarget.exe")
    subprocess.run(["mcs", "-nologo", "-warnaserror", "-r:" + cecil, "-out:" + tool,
                    os.path.join(HERE, "nuget", "Retarget.cs")], check=True)
    subprocess.run(["mono", tool, assembly, target, NETSTANDARD], check=True,
                   env=dict(os.environ, MONO_PATH=os.path.dirname(cecil)))


def _commit():
    try:
        return subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], check=True,
                              capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def _nupkg(nuspec_text, staging, target):
    """Writes the package as NuGet lays it out (an OPC zip): the manifest without its file list,
    the files it lists, [Content_Types].xml, the relationship to the manifest and the core
    properties."""
    ElementTree.register_namespace("", "http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd")
    root = ElementTree.fromstring(nuspec_text)
    namespace = root.tag[: root.tag.index("}") + 1]
    listed = root.find(namespace + "files")
    files = [(entry.get("src"), (entry.get("target") or "")) for entry in listed]
    root.remove(listed)
    metadata = root.find(namespace + "metadata")
    package_id = metadata.find(namespace + "id").text
    version = metadata.find(namespace + "version").text
    manifest = b'<?xml version="1.0" encoding="utf-8"?>\n' + ElementTree.tostring(root, encoding="utf-8")
    entries = [(f"{package_id}.nuspec", manifest)]
    for source, folder in files:
        name = os.path.basename(source)
        entries.append(((folder + "/" if folder else "") + name, open(os.path.join(staging, source), "rb").read()))
    extensions = sorted({name.rsplit(".", 1)[-1] for name, _ in entries if "." in name} | {"rels", "psmdcp"})
    types = "".join(
        f'<Default Extension="{extension}" ContentType="'
        + ("application/vnd.openxmlformats-package.relationships+xml" if extension == "rels" else
           "application/vnd.openxmlformats-package.core-properties+xml" if extension == "psmdcp" else
           "application/octet")
        + '" />' for extension in extensions)
    properties = "package/services/metadata/core-properties/kelma.psmdcp"
    entries.append(("[Content_Types].xml", (
        '<?xml version="1.0" encoding="utf-8"?><Types xmlns="http://schemas.openxmlformats.org/'
        f'package/2006/content-types">{types}</Types>').encode()))
    entries.append(("_rels/.rels", (
        '<?xml version="1.0" encoding="utf-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
        'package/2006/relationships"><Relationship Type="http://schemas.microsoft.com/packaging/2010/'
        f'07/manifest" Target="/{package_id}.nuspec" Id="R0" /><Relationship Type="http://schemas.'
        'openxmlformats.org/package/2006/relationships/metadata/core-properties" '
        f'Target="/{properties}" Id="R1" /></Relationships>').encode()))
    entries.append((properties, (
        '<?xml version="1.0" encoding="utf-8"?><coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" '
        'xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">'
        f"<dc:creator>Travenor</dc:creator><dc:identifier>{package_id}</dc:identifier>"
        f"<version>{version}</version><keywords>kelma</keywords></coreProperties>").encode()))
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in entries:
            package.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), data,
                             compress_type=zipfile.ZIP_DEFLATED)


def nuget(linux_library, windows_library, out, strip=None):
    version = header_version()
    staging = os.path.join(out, "nuget-staging")
    shutil.rmtree(staging, ignore_errors=True)
    lib = os.path.join(staging, "lib", "net472")
    standard = os.path.join(staging, "lib", "netstandard2.0")
    os.makedirs(lib)
    os.makedirs(standard)
    subprocess.run(
        ["mcs", "-langversion:7", "-warnaserror", "-nowarn:1591", "-nologo", "-sdk:4.7.2", "-target:library",
         "-out:" + os.path.join(lib, "Kelma.dll"), "-doc:" + os.path.join(lib, "Kelma.xml"),
         os.path.join(SOURCE, "bindings", "csharp", "Kelma.cs")],
        check=True,
    )
    _retarget(os.path.join(lib, "Kelma.dll"), os.path.join(standard, "Kelma.dll"), staging)
    for folder in (lib, standard):
        _copy(os.path.join(HERE, "nuget", "Kelma.dll.config"), os.path.join(folder, "Kelma.dll.config"))
    _copy(os.path.join(lib, "Kelma.xml"), os.path.join(standard, "Kelma.xml"))
    _write(library_bytes(windows_library, strip), os.path.join(staging, "runtimes", "win-x64", "native", "kelma.dll"))
    _write(library_bytes(linux_library, strip),
           os.path.join(staging, "runtimes", "linux-x64", "native", "libkelma.so"))
    _copy(os.path.join(HERE, "nuget", "README.md"), os.path.join(staging, "README.md"))
    _copy(os.path.join(SOURCE, "LICENSE"), os.path.join(staging, "LICENSE"))
    _write(_icon(), os.path.join(staging, "icon.png"))
    for stale in os.listdir(out):
        if stale.startswith("Kelma.") and stale.endswith(".nupkg"):
            os.remove(os.path.join(out, stale))
    nuspec = (open(os.path.join(HERE, "nuget", "Kelma.nuspec"), encoding="utf-8").read()
              .replace("$version$", version).replace("$repository$", REPOSITORY)
              .replace("$commit$", _commit()))
    target = os.path.join(out, f"Kelma.{version}.nupkg")
    _nupkg(nuspec, staging, target)
    return target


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
        "CHANGELOG.md": open(os.path.join(source, "CHANGELOG.md"), encoding="utf-8").read()
        .replace("@KELMA_VERSION@", version).encode(),
        "Documentation~/kelma.md": open(os.path.join(source, "Documentation~", "kelma.md"), "rb").read(),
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
        if "~" in path:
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


def unreal(linux_library, windows_library, out, strip=None):
    """The Unreal plug-in folder Kelma/ (and Kelma-<version>-unreal.zip): the plug-in's sources and,
    under Source/ThirdParty/kelma, the header, both libraries and the MSVC import library (made
    with llvm-dlltool from the DLL's export list, kelma.def of the windows build)."""
    version = header_version()
    root = os.path.join(out, "unreal", "Kelma")
    shutil.rmtree(os.path.join(out, "unreal"), ignore_errors=True)
    shutil.copytree(os.path.join(HERE, "unreal", "Kelma"), root)
    third = os.path.join(root, "Source", "ThirdParty", "kelma")
    _copy(os.path.join(SOURCE, "include", "kelma.h"), os.path.join(third, "include", "kelma.h"))
    _write(library_bytes(linux_library, strip), os.path.join(third, "lib", "libkelma.so"))
    _write(library_bytes(windows_library, strip), os.path.join(third, "bin", "kelma.dll"))
    definitions = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(windows_library))), "kelma.def")
    dlltool = shutil.which("llvm-dlltool") or shutil.which("llvm-dlltool-14")
    if not dlltool or not os.path.isfile(definitions):
        raise SystemExit(f"kelma.lib needs llvm-dlltool and {definitions} (the windows build's export list)")
    subprocess.run([dlltool, "-m", "i386:x86-64", "-d", definitions, "-D", "kelma.dll", "-l",
                    os.path.join(third, "lib", "kelma.lib")], check=True)
    _copy(os.path.join(SOURCE, "LICENSE"), os.path.join(root, "LICENSE"))
    plugin = os.path.join(root, "Kelma.uplugin")
    text = open(plugin, encoding="utf-8").read()
    open(plugin, "w", encoding="utf-8").write(
        text.replace('"VersionName": "1.4.0"', f'"VersionName": "{version}"'))
    archive = os.path.join(out, f"Kelma-{version}-unreal.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as package:
        for dirpath, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                full = os.path.join(dirpath, name)
                package.write(full, os.path.relpath(full, os.path.dirname(root)))
    return archive


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=("nuget", "unity", "unreal"))
    parser.add_argument("--linux-library", required=True)
    parser.add_argument("--windows-library", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--strip", help="a strip program for both formats: libraries without debug information")
    options = parser.parse_args()
    for library in (options.linux_library, options.windows_library):
        if not os.path.isfile(library):
            raise SystemExit(f"{library}: no such file (build the native and windows presets first)")
    os.makedirs(options.out, exist_ok=True)
    build = {"nuget": nuget, "unity": unity, "unreal": unreal}[options.kind]
    print(build(options.linux_library, options.windows_library, os.path.abspath(options.out), options.strip))


if __name__ == "__main__":
    main()

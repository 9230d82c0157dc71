"""The wheels' contents: the package, the library of their system (a Windows DLL for x86-64 that
exports every flat function of kelma.h), their tags and the header's version.
Usage: check_wheels.py KELMA_H LINUX_WHEEL WINDOWS_WHEEL"""

import os
import platform as system
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

header, linux_wheel, windows_wheel = sys.argv[1:4]
text = open(header, encoding="utf-8").read()
version = re.search(r'#define KELMA_VERSION_STRING "([^"]+)"', text).group(1)
flat = set(re.findall(r"KELMA_EXTERN_C KELMA_API [^;(]*?\b(kelma\w+)\(", text))
failures = []


def pe_exports(data):
    """The names a PE image exports, read from its export directory."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    assert data[pe:pe + 4] == b"PE\0\0"
    machine, sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not PE32+"
    export_rva = struct.unpack_from("<I", data, optional + 112)[0]
    table = [struct.unpack_from("<8sIIII", data, optional + optional_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for _, size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise ValueError(f"rva {rva:#x} outside the sections")

    directory = offset(export_rva)
    count, _, names_rva = struct.unpack_from("<III", data, directory + 24)[0::1][0:3]
    count = struct.unpack_from("<I", data, directory + 24)[0]
    names_rva = struct.unpack_from("<I", data, directory + 32)[0]
    names = []
    for i in range(count):
        start = offset(struct.unpack_from("<I", data, offset(names_rva) + 4 * i)[0])
        names.append(data[start:data.index(b"\0", start)].decode())
    return machine, names


def glibc_needed(data):
    """The newest GLIBC_2.N the ELF library needs, as binutils' readelf reads its version needs
    (apart from the packaging's own reading)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "libkelma.so")
        open(path, "wb").write(data)
        text = subprocess.run(["readelf", "-V", "--wide", path], check=True, capture_output=True,
                              text=True).stdout
    return max(int(minor) for minor in re.findall(r"Name: GLIBC_2\.(\d+)", text))


linux_tag = re.search(r"-py3-none-(manylinux_2_(\d+)_x86_64)\.whl$", linux_wheel)
if not linux_tag:
    failures.append(f"{linux_wheel}: not tagged manylinux_2_N_x86_64")
for wheel, platform, library in ((linux_wheel, linux_tag.group(1) if linux_tag else "?", "libkelma.so"),
                                 (windows_wheel, "win_amd64", "kelma.dll")):
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = f"kelma-{version}.dist-info"
        for needed in ("kelma/__init__.py", "kelma/__main__.py", f"kelma/{library}",
                       f"{info}/METADATA", f"{info}/WHEEL", f"{info}/RECORD", f"{info}/LICENSE"):
            if needed not in names:
                failures.append(f"{wheel}: no {needed}")
        if f"Tag: py3-none-{platform}" not in archive.read(f"{info}/WHEEL").decode():
            failures.append(f"{wheel}: WHEEL does not carry the tag py3-none-{platform}")
        if f"\nVersion: {version}\n" not in archive.read(f"{info}/METADATA").decode():
            failures.append(f"{wheel}: METADATA does not say Version: {version}")
        if f'__version__ = "{version}"' not in archive.read("kelma/__init__.py").decode():
            failures.append(f"{wheel}: kelma/__init__.py has another __version__")
        other = {"libkelma.so": "kelma/kelma.dll", "kelma.dll": "kelma/libkelma.so"}[library]
        if other in names:
            failures.append(f"{wheel}: carries {other} as well")
        data = archive.read(f"kelma/{library}")
        if library == "libkelma.so":
            if data[:4] != b"\x7fELF" or struct.unpack_from("<H", data, 18)[0] != 62:
                failures.append(f"{wheel}: {library} is not an x86-64 ELF library")
            elif linux_tag:
                # The tag promises a glibc at least as new as every version the library needs,
                # and no newer than this system's, where it was built and must install.
                needed, tagged = glibc_needed(data), int(linux_tag.group(2))
                here = int(system.libc_ver()[1].split(".")[1])
                if not needed <= tagged <= here:
                    failures.append(f"{wheel}: tagged for glibc 2.{tagged}; the library needs "
                                    f"2.{needed}, this system has 2.{here}")
        else:
            machine, exports = pe_exports(data)
            if machine != 0x8664:
                failures.append(f"{wheel}: kelma.dll is for machine {machine:#x}, not x86-64")
            for name in sorted(flat - set(exports)):
                failures.append(f"{wheel}: kelma.dll does not export {name}")
for failure in failures:
    print(failure)
print(f"{len(flat)} flat functions; {len(failures)} faults")
sys.exit(1 if failures else 0)

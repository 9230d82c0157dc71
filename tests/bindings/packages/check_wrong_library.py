"""A kelma package whose library is of another system or machine: importing works, and loading
the library raises LibraryNotFound naming what it looked for, where, and why, never a crash.
Usage: check_wrong_library.py WINDOWS_WHEEL WORK_FOLDER"""

import os
import struct
import subprocess
import sys
import zipfile

windows_wheel, work = sys.argv[1:3]


def make_package(name, files):
    folder = os.path.join(work, name)
    package = os.path.join(folder, "kelma")
    os.makedirs(package, exist_ok=True)
    with zipfile.ZipFile(windows_wheel) as wheel:
        init = wheel.read("kelma/__init__.py")
        dll = wheel.read("kelma/kelma.dll")
    with open(os.path.join(package, "__init__.py"), "wb") as file:
        file.write(init)
    for file_name, data in files.items():
        with open(os.path.join(package, file_name), "wb") as file:
            file.write(dll if data == "dll" else data)
    return folder, package


def load(folder):
    script = "import kelma\ntry:\n kelma.library()\nexcept kelma.LibraryNotFound as e:\n print(e)\n"
    return subprocess.run([sys.executable, "-c", script], cwd=folder, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=folder), timeout=30)


# An ELF header for aarch64 (64-bit, little-endian), then nothing: no loader would take it.
aarch64 = b"\x7fELF\x02\x01\x01" + b"\0" * 9 + struct.pack("<HH", 3, 183) + b"\0" * 44
cases = {
    "the Windows wheel's files on Linux": (
        {"kelma.dll": "dll"},
        ["libkelma.so (no such file)", "carries kelma.dll (for Windows)", "install the package made for it"],
    ),
    "a Windows DLL named libkelma.so": (
        {"libkelma.so": "dll"},
        ["libkelma.so (a PE library for x86_64; this Python needs an ELF library for x86_64)"],
    ),
    "a library for another machine": (
        {"libkelma.so": aarch64},
        ["libkelma.so (a ELF library for aarch64; this Python needs an ELF library for x86_64)"],
    ),
}
failures = 0
for case, (files, expected) in cases.items():
    folder, package = make_package(case.replace(" ", "_").replace("'", ""), files)
    result = load(folder)
    missing = [text for text in expected if text not in result.stdout]
    if result.returncode != 0 or missing or package not in result.stdout:
        print(f"FAIL {case}: exit {result.returncode}, missing {missing}\n{result.stdout}{result.stderr}")
        failures += 1
    else:
        print(f"{case}: {result.stdout.strip()}")
sys.exit(1 if failures else 0)

"""Builds the kelma wheel with Python's zipfile alone: the binding as the package kelma, the
native library beside it, metadata with the public header's version. A PEP 517 backend
(pyproject.toml) and a command:

    kelma_wheel.py --library PATH --platform linux_x86_64|win_amd64 --out DIR [--strip STRIP]

A Linux wheel is tagged manylinux_2_N_x86_64 for the glibc (and libstdc++) the library needs,
read from its symbol versions (manylinux_tag.py), so that a package index takes it and pip
installs it on every system with that glibc or a newer one.

The source tree is found from this file (packaging/python/ in it); KELMA_WHEEL_LIBRARY and
KELMA_WHEEL_PLATFORM stand for the options when a frontend runs the backend.
"""

import argparse
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import manylinux_tag  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))

# The library's file name inside the wheel, per platform tag.
LIBRARY_NAMES = {"linux_x86_64": "libkelma.so", "win_amd64": "kelma.dll"}


def header_version(source=SOURCE):
    header = open(os.path.join(source, "include", "kelma.h"), encoding="utf-8").read()
    match = re.search(r'#define KELMA_VERSION_STRING "([^"]+)"', header)
    if not match:
        raise SystemExit("include/kelma.h has no KELMA_VERSION_STRING")
    return match.group(1)


def library_bytes(path, strip=None):
    """The library file's bytes; with strip (a binutils strip for its format), without its
    debug information, the built file itself untouched."""
    if not strip:
        return open(path, "rb").read()
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copyfile(path, copy)
        subprocess.run([strip, "--strip-debug", copy], check=True)
        return open(copy, "rb").read()


def _metadata(version, readme):
    return (
        "Metadata-Version: 2.1\n"
        "Name: kelma\n"
        f"Version: {version}\n"
        "Summary: Drives a KELMA motion-platform seat from Python (the kelma library, bundled)\n"
        "License: MIT\n"
        "Requires-Python: >=3.7\n"
        "Description-Content-Type: text/markdown\n"
        "\n" + readme
    )


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build(library, platform, out, source=SOURCE, strip=None):
    """Writes kelma-<version>-py3-none-<tag>.whl into out (the tag: win_amd64, or the
    manylinux tag of the Linux library); returns its file name."""
    if platform not in LIBRARY_NAMES:
        raise SystemExit(f"platform {platform!r}: one of {', '.join(LIBRARY_NAMES)}")
    try:
        wheel_tag = manylinux_tag.tag(library) if platform == "linux_x86_64" else platform
    except ValueError as error:
        raise SystemExit(f"no manylinux tag: {error}")
    version = header_version(source)
    binding = open(os.path.join(source, "bindings", "python", "kelma.py"), "rb").read()
    if f'__version__ = "{version}"'.encode() not in binding:
        raise SystemExit(f"bindings/python/kelma.py does not say __version__ = \"{version}\"")
    readme = open(os.path.join(HERE, "README.md"), encoding="utf-8").read()
    dist_info = f"kelma-{version}.dist-info"
    files = [
        ("kelma/__init__.py", binding),
        ("kelma/__main__.py", open(os.path.join(HERE, "__main__.py"), "rb").read()),
        (f"kelma/{LIBRARY_NAMES[platform]}", library_bytes(library, strip)),
        (f"{dist_info}/METADATA", _metadata(version, readme).encode()),
        (f"{dist_info}/LICENSE", open(os.path.join(source, "LICENSE"), "rb").read()),
        (f"{dist_info}/top_level.txt", b"kelma\n"),
        (
            f"{dist_info}/WHEEL",
            (
                "Wheel-Version: 1.0\nGenerator: kelma_wheel\nRoot-Is-Purelib: false\n"
                f"Tag: py3-none-{wheel_tag}\n"
            ).encode(),
        ),
    ]
    record = [_record_line(name, data) for name, data in files] + [f"{dist_info}/RECORD,,"]
    files.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode()))
    name = f"kelma-{version}-py3-none-{wheel_tag}.whl"
    os.makedirs(out, exist_ok=True)
    temporary = os.path.join(out, name + ".part")
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            entry = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            # The library keeps its execute bits; everything else is an ordinary file.
            mode = 0o755 if path.startswith("kelma/lib") or path.endswith(".dll") else 0o644
            entry.external_attr = (0o100000 | mode) << 16
            wheel.writestr(entry, data)
    os.replace(temporary, os.path.join(out, name))
    return name


# --- PEP 517 ---


def _from_environment():
    library = os.environ.get("KELMA_WHEEL_LIBRARY")
    if not library:
        raise SystemExit("KELMA_WHEEL_LIBRARY must name the built libkelma.so or kelma.dll")
    default = "win_amd64" if library.lower().endswith(".dll") else "linux_x86_64"
    return library, os.environ.get("KELMA_WHEEL_PLATFORM", default)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    library, platform = _from_environment()
    return build(library, platform, wheel_directory)


def get_requires_for_build_wheel(config_settings=None):
    return []


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True, help="the built libkelma.so or kelma.dll")
    parser.add_argument("--platform", required=True, choices=sorted(LIBRARY_NAMES))
    parser.add_argument("--out", required=True, help="the folder the wheel is written to")
    parser.add_argument("--strip", help="a strip program: the wheel's library without debug information")
    options = parser.parse_args(argv)
    name = build(options.library, options.platform, options.out, strip=options.strip)
    print(os.path.join(options.out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The manylinux tag of a Linux x86-64 library, read from the library itself: the symbol versions
it needs (GLIBC_2.x, GLIBCXX_3.4.y, CXXABI_1.3.z from its .gnu.version_r section) and the
libraries it links (its DT_NEEDED entries) against the manylinux policies (PEP 600; the glibc
versions and libstdc++ of the reference distributions that auditwheel's policies name).

    manylinux_tag.py LIBRARY   prints e.g. manylinux_2_34_x86_64 and what it needs
"""

import struct
import sys

# The libraries a manylinux wheel may link without carrying them (PEP 600's reference list).
ALLOWED_LIBRARIES = {
    "libgcc_s.so.1", "libstdc++.so.6", "libm.so.6", "libdl.so.2", "librt.so.1", "libc.so.6",
    "libnsl.so.1", "libutil.so.1", "libpthread.so.0", "libresolv.so.2", "libX11.so.6",
    "libXext.so.6", "libXrender.so.1", "libICE.so.6", "libSM.so.6", "libGL.so.1",
    "libgobject-2.0.so.0", "libgthread-2.0.so.0", "libglib-2.0.so.0", "ld-linux-x86-64.so.2",
}

# (glibc minor, newest GLIBCXX_3.4.y, newest CXXABI_1.3.z) of each policy's reference system:
# the libstdc++ that comes with that glibc on it.
POLICIES = [
    (17, 19, 7),   # CentOS 7, GCC 4.8
    (24, 22, 11),  # Debian 9, GCC 6
    (28, 25, 11),  # RHEL 8, GCC 8
    (31, 28, 12),  # Ubuntu 20.04, GCC 10
    (34, 29, 13),  # RHEL 9, GCC 11
    (35, 30, 13),  # Ubuntu 22.04, GCC 12
    (39, 33, 15),  # Ubuntu 24.04, GCC 14
]


def _version(text, prefix):
    """(a, b, c) of "PREFIXa.b.c"."""
    return tuple(int(part) for part in text[len(prefix):].split("."))


def needs(data):
    """(the libraries the ELF image links, the symbol versions it needs): read from its dynamic
    section and its .gnu.version_r section."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError("not a 64-bit little-endian ELF image")
    (shoff,) = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, _ = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]

    def string(table, offset):
        start = sections[table][4] + offset
        return data[start:data.index(b"\0", start)].decode()

    libraries, versions = set(), set()
    for _, kind, _, _, offset, size, link, info, _, entsize in sections:
        if kind == 6:  # SHT_DYNAMIC
            for position in range(offset, offset + size, entsize):
                tag, value = struct.unpack_from("<qQ", data, position)
                if tag == 1:  # DT_NEEDED
                    libraries.add(string(link, value))
        elif kind == 0x6FFFFFFE:  # SHT_GNU_verneed: `info` entries, each with its aux list
            position = offset
            for _ in range(info):
                _, count, _, aux, following = struct.unpack_from("<HHIII", data, position)
                entry = position + aux
                for _ in range(count):
                    _, _, _, name, next_aux = struct.unpack_from("<IHHII", data, entry)
                    versions.add(string(link, name))
                    entry += next_aux
                position += following
    return libraries, versions


def tag(path):
    """The oldest manylinux_2_N_x86_64 tag whose reference system runs the library; raises
    ValueError when it links a library no manylinux system promises."""
    libraries, versions = needs(open(path, "rb").read())
    foreign = sorted(libraries - ALLOWED_LIBRARIES)
    if foreign:
        raise ValueError(f"{path} links {', '.join(foreign)}, which a manylinux wheel may not need")
    glibc = max((_version(v, "GLIBC_") for v in versions if v.startswith("GLIBC_2.")), default=(2, 17))
    glibcxx = max((_version(v, "GLIBCXX_") for v in versions if v.startswith("GLIBCXX_3.4")), default=(3, 4, 0))
    cxxabi = max((_version(v, "CXXABI_") for v in versions if v.startswith("CXXABI_1.3")), default=(1, 3, 0))
    minor = glibc[1]
    for policy, newest_glibcxx, newest_cxxabi in POLICIES:
        if policy >= minor and glibcxx[2:3] <= (newest_glibcxx,) and cxxabi[2:3] <= (newest_cxxabi,):
            return f"manylinux_2_{policy}_x86_64"
    raise ValueError(f"{path} needs GLIBC_{'.'.join(map(str, glibc))} and "
                     f"GLIBCXX_{'.'.join(map(str, glibcxx))}, newer than every known policy")


if __name__ == "__main__":
    libraries, versions = needs(open(sys.argv[1], "rb").read())
    print(tag(sys.argv[1]))
    print("links: " + " ".join(sorted(libraries)))
    print("versions: " + " ".join(sorted(versions)))

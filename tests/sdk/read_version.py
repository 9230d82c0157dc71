"""Reads the VERSIONINFO resource back from `llvm-readobj --coff-resources` output (stdin) and
prints its fixed file and product versions and its string values, one "name=value" a line."""

import re
import struct
import sys

data = bytearray()
for line in sys.stdin:
    match = re.match(r"\s*[0-9A-F]{4}: ((?:[0-9A-F]{2,8} ?)+)\s*\|", line)
    if match:
        data += bytes.fromhex(match.group(1).replace(" ", ""))

at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("no VS_FIXEDFILEINFO in the resource data")
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, at + 8)


def version(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


print(f"fixed.FileVersion={version(file_ms, file_ls)}")
print(f"fixed.ProductVersion={version(product_ms, product_ls)}")
text = data.decode("utf-16-le", errors="replace")
for name in ("CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion"):
    match = re.search(name + r"\x00+([^\x00]+)", text)
    print(f"{name}={match.group(1) if match else ''}")

"""Every flat function of kelma.h is declared by both bindings, and neither declares one that
the header does not have. Usage: check_coverage.py KELMA_H KELMA_PY KELMA_CS"""

import re
import sys

header, python, csharp = (open(path, encoding="utf-8").read() for path in sys.argv[1:4])
flat = set(re.findall(r"KELMA_EXTERN_C KELMA_API [^;(]*?\b(kelma\w+)\(", header))
declared = {
    "bindings/python/kelma.py": set(re.findall(r'_declare\(lib, "(kelma\w+)"', python)),
    "bindings/csharp/Kelma.cs": set(re.findall(r"static extern \w+ (kelma\w+)\(", csharp))
    | set(re.findall(r'EntryPoint = "(kelma\w+)"', csharp)),
}
failures = 0
for binding, names in declared.items():
    names.discard("kelmaWriteBytes")  # the C# overload of kelmaWrite for a byte[] packet
    names.discard("kelma_seat_write_bytes")  # the same for a seat handle
    for name in sorted(flat - names):
        print(f"FAIL {binding} does not declare {name}")
        failures += 1
    for name in sorted(names - flat):
        print(f"FAIL {binding} declares {name}, which kelma.h does not have")
        failures += 1
print(f"{len(flat)} flat functions; {failures} missing or extra")
sys.exit(1 if failures else 0)

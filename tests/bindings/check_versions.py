"""Every place that states the version agrees with KELMA_VERSION_STRING of the public header: the
Python binding, the C# binding and the package sources that do not take it at build time.
Usage: check_versions.py SOURCE_DIR"""

import os
import re
import sys

source = sys.argv[1]


def read(path):
    return open(os.path.join(source, path), encoding="utf-8").read()


version = re.search(r'#define KELMA_VERSION_STRING "([^"]+)"', read("include/kelma.h")).group(1)
stated = {
    "bindings/python/kelma.py": re.findall(r'^__version__ = "([^"]*)"', read("bindings/python/kelma.py"), re.M),
    "bindings/csharp/Kelma.cs": re.findall(r'BindingVersion = "([^"]*)"', read("bindings/csharp/Kelma.cs")),
    "packaging/unity/package.json.in": re.findall(r'"version": "([^"]*)"', read("packaging/unity/package.json.in")),
    "packaging/nuget/Kelma.nuspec": re.findall(r"<version>([^<]*)</version>", read("packaging/nuget/Kelma.nuspec")),
}
allowed = {"packaging/unity/package.json.in": "@KELMA_VERSION@", "packaging/nuget/Kelma.nuspec": "$version$"}
failures = 0
for path, found in stated.items():
    wanted = allowed.get(path, version)
    if found != [wanted]:
        print(f"FAIL {path} states {found}, not [{wanted!r}] (kelma.h says {version})")
        failures += 1
print(f"kelma.h: {version}; {failures} places differ")
sys.exit(1 if failures else 0)

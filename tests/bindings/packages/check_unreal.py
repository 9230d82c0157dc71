"""The built Unreal plug-in folder: Kelma.uplugin parses, names the header's version and a
runtime module for Win64 and Linux whose folder and Build.cs class bear its name; Build.cs links
each library it names and they are there (the DLL and the MSVC import library of every flat
function for Win64, the shared library for Linux), with the header.
Usage: check_unreal.py PLUGIN_FOLDER KELMA_H"""

import json
import os
import re
import sys

root, header = sys.argv[1:3]
text = open(header, encoding="utf-8").read()
version = re.search(r'#define KELMA_VERSION_STRING "([^"]+)"', text).group(1)
flat = set(re.findall(r"KELMA_EXTERN_C KELMA_API [^;(]*?\b(kelma\w+)\(", text))
failures = []
plugin = json.load(open(os.path.join(root, "Kelma.uplugin"), encoding="utf-8"))
if plugin.get("VersionName") != version or plugin.get("FileVersion") != 3:
    failures.append(f"Kelma.uplugin: VersionName {plugin.get('VersionName')!r}, FileVersion {plugin.get('FileVersion')!r}")
modules = plugin.get("Modules", [])
if len(modules) != 1 or modules[0].get("Type") != "Runtime" or \
        set(modules[0].get("PlatformAllowList", [])) != {"Win64", "Linux"}:
    failures.append("Kelma.uplugin: not one runtime module for Win64 and Linux")
name = modules[0]["Name"] if modules else "?"
if name.upper() == "KELMA":
    failures.append("the module's <NAME>_API macro would be kelma.h's KELMA_API")
build = os.path.join(root, "Source", name, f"{name}.Build.cs")
if not os.path.isfile(build):
    failures.append(f"no {build}")
else:
    rules = open(build, encoding="utf-8").read()
    if f"public class {name} : ModuleRules" not in rules:
        failures.append(f"{name}.Build.cs has no class {name}")
    for needed in ('"lib", "kelma.lib"', '"bin", "kelma.dll"', '"lib", "libkelma.so"', '"include"',
                   "UnrealTargetPlatform.Win64", "UnrealTargetPlatform.Linux"):
        if needed not in rules:
            failures.append(f"{name}.Build.cs does not name {needed}")
third = os.path.join(root, "Source", "ThirdParty", "kelma")
for path in ("include/kelma.h", "bin/kelma.dll", "lib/kelma.lib", "lib/libkelma.so"):
    if not os.path.isfile(os.path.join(third, path)):
        failures.append(f"ThirdParty/kelma/{path} is missing")
if os.path.isfile(os.path.join(third, "lib", "kelma.lib")):
    data = open(os.path.join(third, "lib", "kelma.lib"), "rb").read()
    if not data.startswith(b"!<arch>\n") or b"kelma.dll" not in data:
        failures.append("kelma.lib is not an import library of kelma.dll")
    for function in sorted(flat):
        if function.encode() + b"\0" not in data:
            failures.append(f"kelma.lib does not import {function}")
if os.path.isfile(os.path.join(third, "lib", "libkelma.so")):
    if open(os.path.join(third, "lib", "libkelma.so"), "rb").read(4) != b"\x7fELF":
        failures.append("libkelma.so is not an ELF library")
for failure in failures:
    print("FAIL " + failure)
print(f"{len(failures)} faults")
sys.exit(1 if failures else 0)

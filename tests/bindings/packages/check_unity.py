"""The built Unity package: package.json and the assembly definitions parse and carry the version
and names Unity needs; every file and folder outside the "~" folders has a .meta with a unique
guid; each native plugin is imported for its own system only (64-bit x86, editor and player).
Usage: check_unity.py PACKAGE_FOLDER VERSION"""

import json
import os
import re
import sys

root, version = sys.argv[1:3]
failures = []
package = json.load(open(os.path.join(root, "package.json"), encoding="utf-8"))
if package.get("version") != version:
    failures.append(f"package.json version {package.get('version')!r}, not {version!r}")
if not re.fullmatch(r"[a-z0-9-]+(\.[a-z0-9-]+){2,}", package.get("name", "")):
    failures.append(f"package.json name {package.get('name')!r} is not a reverse-domain name")
for sample in package.get("samples", []):
    if not os.path.isdir(os.path.join(root, sample["path"])):
        failures.append(f"sample path {sample['path']} does not exist")
runtime = json.load(open(os.path.join(root, "Runtime", "Kelma.asmdef"), encoding="utf-8"))
samples = json.load(open(os.path.join(root, "Samples~", "RigidbodySeat", "Kelma.Samples.asmdef"), encoding="utf-8"))
if runtime.get("name") != "Kelma" or "Kelma" not in samples.get("references", []):
    failures.append("the sample's assembly definition does not reference the Kelma assembly")

# What Unity's Package Manager shows beside the package: its changelog (with this version's
# heading) and its documentation folder, which the importer leaves alone.
changelog = os.path.join(root, "CHANGELOG.md")
if not os.path.isfile(changelog) or f"## [{version}]" not in open(changelog, encoding="utf-8").read():
    failures.append(f"CHANGELOG.md is missing or has no \"## [{version}]\" heading")
documentation = os.path.join(root, "Documentation~")
if not os.path.isdir(documentation) or not any(n.endswith(".md") for n in os.listdir(documentation)):
    failures.append("Documentation~ is missing or holds no .md file")
elif any(n.endswith(".meta") for n in os.listdir(documentation)):
    failures.append("Documentation~ holds .meta files, which Unity does not want in a ~ folder")

guids = {}
for dirpath, dirnames, filenames in os.walk(root):
    dirnames[:] = [d for d in dirnames if not d.endswith("~")]
    relative = os.path.relpath(dirpath, root)
    entries = [(name, False) for name in filenames if not name.endswith(".meta")]
    entries += [(name, True) for name in dirnames]
    for name, is_folder in entries:
        path = os.path.normpath(os.path.join(relative, name))
        meta = os.path.join(root, path + ".meta")
        if not os.path.exists(meta):
            failures.append(f"{path} has no .meta")
            continue
        text = open(meta, encoding="utf-8").read()
        match = re.search(r"^guid: ([0-9a-f]{32})$", text, re.M)
        if not text.startswith("fileFormatVersion: 2\n") or not match:
            failures.append(f"{path}.meta has no fileFormatVersion 2 and guid")
            continue
        if match.group(1) in guids:
            failures.append(f"{path}.meta repeats the guid of {guids[match.group(1)]}")
        guids[match.group(1)] = path
        if is_folder and "folderAsset: yes" not in text:
            failures.append(f"{path}.meta is not a folder's")
    for name in filenames:
        if name.endswith(".meta") and not os.path.exists(os.path.join(dirpath, name[:-5])):
            failures.append(f"{os.path.join(relative, name)} belongs to nothing")


def platforms(meta):
    """{(group, name): (enabled, settings)} of a PluginImporter .meta."""
    found = {}
    for block in re.split(r"\n  - first:\n", open(meta, encoding="utf-8").read())[1:]:
        head = re.match(r"      (.*?): (.*)\n", block)
        enabled = re.search(r"enabled: (\d)", block)
        settings = dict(re.findall(r"\n        (\w[\w ]*): (\S+)", block))
        found[(head.group(1), head.group(2).strip())] = (enabled.group(1) == "1", settings)
    return found


plugins = {"kelma.dll": ("Win64", "Windows"), "libkelma.so": ("Linux64", "Linux")}
for library, (player, system) in plugins.items():
    meta = os.path.join(root, "Plugins", "x86_64", library + ".meta")
    if not os.path.exists(meta) or "PluginImporter:" not in open(meta, encoding="utf-8").read():
        failures.append(f"{library} has no plugin import settings")
        continue
    table = platforms(meta)
    enabled = sorted(f"{group}:{name}" for (group, name), (on, _) in table.items() if on)
    if enabled != sorted(["Editor:Editor", f"Standalone:{player}"]):
        failures.append(f"{library} is enabled for {enabled}, not the editor and {player} only")
    editor = table.get(("Editor", "Editor"), (False, {}))[1]
    if editor.get("OS") != system or editor.get("CPU") != "x86_64":
        failures.append(f"{library}: the editor takes it on {editor.get('OS')} {editor.get('CPU')}")
    if table.get(("Standalone", player), (False, {}))[1].get("CPU") != "x86_64":
        failures.append(f"{library}: the {player} player does not take it for x86_64")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)

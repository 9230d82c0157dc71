"""The package's manifest as a package index reads it: a licence expression (not the deprecated
licenseUrl), a repository, a readme and an icon that the package holds, the version, and a
dependency group for each library folder. Usage: check_nuspec.py NUSPEC VERSION FILE_LIST"""

import sys
from xml.etree import ElementTree

path, version, listing = sys.argv[1:4]
files = set(listing.split("\n"))
root = ElementTree.parse(path).getroot()
namespace = root.tag[: root.tag.index("}") + 1]
metadata = root.find(namespace + "metadata")


def field(name):
    return metadata.find(namespace + name)


failures = []
if field("version") is None or field("version").text != version:
    failures.append(f"version is not {version}")
license_element = field("license")
if license_element is None or license_element.get("type") != "expression" or license_element.text != "MIT":
    failures.append("no <license type=\"expression\">MIT</license>")
if field("licenseUrl") is not None:
    failures.append("the deprecated licenseUrl is still there")
repository = field("repository")
if repository is None or repository.get("type") != "git" or not repository.get("url", "").startswith("https://"):
    failures.append("no git repository with an https URL")
for name in ("readme", "icon"):
    element = field(name)
    if element is None or element.text not in files:
        failures.append(f"<{name}> names no file of the package")
groups = {group.get("targetFramework") for group in metadata.iter(namespace + "group")}
if groups != {".NETStandard2.0", ".NETFramework4.7.2"}:
    failures.append(f"dependency groups {sorted(groups)}")
if root.find(namespace + "files") is not None:
    failures.append("the packed manifest still lists its files")
for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)

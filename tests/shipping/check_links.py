"""Checks that every file a shipped document links is shipped too.

Usage: check_links.py ROOT
ROOT is the shipped tree's folder of README.md (the install's doc folder, the SDK folder). Every
Markdown file below it is read; each relative link or picture, [text](target) and ![alt](target),
must name a file that exists (resolved from the document's folder), and so must each file of docs/
that a document names in backticks (resolved from ROOT, as the documents name them). Prints one
line per broken link and exits 1 when there is one."""

import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
NAMED = re.compile(r"`(docs/[A-Za-z0-9_.\-/]+\.[a-z]+)`")

root = pathlib.Path(sys.argv[1])
documents = sorted(root.rglob("*.md"))
if not (root / "README.md").is_file():
    sys.exit(f"no README.md in {root}")
broken = []
checked = 0
for document in documents:
    text = document.read_text(encoding="utf-8")
    # Code blocks show commands and sources, not links.
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    for target in LINK.findall(text):
        if re.match(r"^[a-z]+:", target) or target.startswith("#"):
            continue
        path = target.split("#", 1)[0]
        checked += 1
        if not (document.parent / path).is_file():
            broken.append(f"{document.relative_to(root)}: link to {target} is not shipped")
    for named in NAMED.findall(text):
        checked += 1
        if not (root / named).is_file():
            broken.append(f"{document.relative_to(root)}: names {named}, which is not shipped")
for line in broken:
    print(line)
print(f"{len(documents)} documents, {checked} links to files, {len(broken)} broken")
sys.exit(1 if broken else 0)

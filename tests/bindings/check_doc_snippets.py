"""The C# and Python snippets of docs/api.md's "Using kelma from C#, Python" section as they are
written: the C# ones compile with mcs against bindings/csharp/Kelma.cs (statements go into a
method of their own), the Python ones run against the controller simulator (this script runs
under tests/hosts/run-with-simulator.sh, the library named by KELMA_LIBRARY).
Usage: check_doc_snippets.py SOURCE_DIR WORK_DIR MCS"""

import os
import re
import subprocess
import sys

source, work, mcs = (os.path.abspath(argument) if i < 2 else argument for i, argument in enumerate(sys.argv[1:4]))
text = open(os.path.join(source, "docs", "api.md"), encoding="utf-8").read()
section = text[text.index("## Using kelma from C#, Python"):]
section = section[:section.index("\n## ", 5)] if "\n## " in section[5:] else section
blocks = re.findall(r"```(csharp|python)\n(.*?)```", section, re.S)
os.makedirs(work, exist_ok=True)
failures = 0
sources = []
for i, (language, code) in enumerate(blocks):
    if language != "csharp":
        continue
    usings = [line for line in code.splitlines() if line.startswith("using ") and line.endswith(";")]
    body = "\n".join(line for line in code.splitlines() if line not in usings)
    path = os.path.join(work, f"snippet{i}.cs")
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(usings) + f"\nstatic class Snippet{i}\n{{\n static void Run()\n {{\n{body}\n }}\n}}\n")
    sources.append(path)
if sources:
    result = subprocess.run([mcs, "-langversion:7", "-nologo", "-nowarn:0168,0219", "-target:library",
                             "-out:" + os.path.join(work, "snippets.dll"),
                             os.path.join(source, "bindings", "csharp", "Kelma.cs")] + sources,
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(f"FAIL the C# snippets do not compile:\n{result.stdout}{result.stderr}")
        failures += 1
    else:
        print(f"ok {len(sources)} C# snippets compile")
    # Every public member of the binding is named in the section (the snippets show how it is
    # called: static or instance, by value or by ref, since they compile).
    lister = os.path.join(work, "list_members.exe")
    binding = os.path.join(work, "kelma_binding.dll")
    built = subprocess.run([mcs, "-nologo", "-target:library", "-out:" + binding,
                            os.path.join(source, "bindings", "csharp", "Kelma.cs")], capture_output=True, text=True)
    built_lister = subprocess.run([mcs, "-nologo", "-out:" + lister,
                                   os.path.join(source, "tests", "bindings", "ListMembers.cs")],
                                  capture_output=True, text=True)
    listed = subprocess.run(["mono", lister, binding], capture_output=True, text=True)
    if built.returncode or built_lister.returncode or listed.returncode:
        print(f"FAIL the binding's members could not be listed:\n{built.stderr}{built_lister.stderr}{listed.stderr}")
        failures += 1
    else:
        csharp = section[:section.index("### Python")]
        missing = []
        for line in listed.stdout.split():
            type_name, _, member = line.partition(".")
            if type_name not in csharp or (member and not re.search(rf"\b{re.escape(member)}\b", csharp)):
                missing.append(line)
        if missing:
            print("FAIL the C# section does not name: " + ", ".join(missing))
            failures += 1
        else:
            print(f"ok the C# section names all {len(listed.stdout.split())} public types and members")
if os.environ.get("KELMA_SANDBOX") != "1":
    # The Python snippets open the library, which probes ports: only in the test sandbox.
    print("FAIL the Python snippets run only under tests/hosts/run-with-simulator.sh")
    sys.exit(1)
env = dict(os.environ, PYTHONPATH=os.path.join(source, "bindings", "python"))
for i, (language, code) in enumerate(blocks):
    if language != "python":
        continue
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                            cwd=work, timeout=60)
    if result.returncode != 0:
        print(f"FAIL Python snippet {i} ended with {result.returncode}:\n{code}{result.stderr}")
        failures += 1
    else:
        print(f"ok Python snippet {i} runs")
if not sources or all(language != "python" for language, _ in blocks):
    print("FAIL the section has no C# or no Python snippet")
    failures += 1
sys.exit(1 if failures else 0)

"""The layers include only downwards: platform/ (the ground floor) nothing of the project's
other folders, core/ nothing but platform/. The build enforces the rest (core's target sees no
Widgets headers)."""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ALLOWED = {"platform": {"platform"}, "core": {"core", "platform"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/', re.M)

faults = []
for layer, allowed in ALLOWED.items():
    for folder, _, files in os.walk(os.path.join(ROOT, layer)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for used in INCLUDE.findall(f.read()):
                    if used not in allowed:
                        faults.append(f"{os.path.relpath(path, ROOT)} includes {used}/")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)

#!/usr/bin/env python3
"""Fails when a test registered with ctest in BUILD_DIR has no time limit of its own.

A test without one would let a hang stall the whole run instead of failing it.
Usage: check-test-timeouts.py BUILD_DIR
"""
import json
import subprocess
import sys

build = sys.argv[1] if len(sys.argv) > 1 else "build"
listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, check=True, text=True)
missing = []
for test in json.loads(listing.stdout)["tests"]:
    limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    if not limits or float(limits[0]) <= 0:
        missing.append(test["name"])
if missing:
    print("tests without a TIMEOUT property:", *missing, sep="\n  ")
    sys.exit(1)

#!/usr/bin/env python3
"""Checks what ctest will run the tests with, as the build registered them.

Every Qt test labelled "gl" draws on the X display with Mesa's software renderer (the OpenCASCADE
smoke test draws without Qt and picks nothing), and the main
window's display tests run alone (they activate their window, and a window another program
activates takes the keyboard focus away). A property that was lost on the way to ctest shows up
here, not as a test that fails now and then.

    check_test_properties.py BUILD_DIR
"""
import json
import subprocess
import sys


def main():
    build = sys.argv[1]
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    faults = []
    serial = 0
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        name = test["name"]
        program = test.get("command", [""])[0]
        if "gl" in properties.get("LABELS", []) and not program.endswith("/render_smoke_tests"):
            environment = properties.get("ENVIRONMENT", [])
            for wanted in ("QT_QPA_PLATFORM=xcb", "LIBGL_ALWAYS_SOFTWARE=1"):
                if wanted not in environment:
                    faults.append(f"{name}: ENVIRONMENT {environment} lacks {wanted}")
        if name.startswith("MainWindowGl."):
            serial += 1
            if properties.get("RUN_SERIAL") is not True:
                faults.append(f"{name}: not RUN_SERIAL")
    if serial == 0:
        faults.append("no MainWindowGl test is registered")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

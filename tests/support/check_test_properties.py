#!/usr/bin/env python3
"""Checks what ctest will run the tests with, as the build registered them.

Every Qt test labelled "gl" draws on the X display with Mesa's software renderer (the OpenCASCADE
smoke test draws without Qt and picks nothing), and the main
window's display tests and the panel tests run alone (they activate their window, and a window
another program activates or opens as modal takes the keyboard focus away), and so does the view
test that reads its window from the screen (another window may cover it). The runs of the test
that moves the X pointer take turns on the lock "x_pointer". A property that was lost on the way to ctest shows up
here, not as a test that fails now and then.

    check_test_properties.py BUILD_DIR
"""
import json
import re
import subprocess
import sys


def main():
    build = sys.argv[1]
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    faults = []
    serial = 0
    pointer = 0
    alone = re.compile(r"^(MainWindowGl\.|ManipulationPanelGl\.|ManipulationWidgetGl\."
                       r"|SimulationWidgetGl\.aStateChangeReplacesOnlyTheMovedLocationsAndDrawsOnce$"
                       r"|OpenCascadeViewGl\.tenInvalidationsInOneTurnGiveOneRedraw$"
                       r"|OpenCascadeViewGl\.theWindowShowsTheColoursTheViewDraws$"
                       r"|ViewDecorationsGl\.showingTheGridRedrawsAndHidingItDoesNot$)")
    moves_pointer = re.compile(r"^(ScaledViewGl\.overlaysFollowTheCursor|tamsor_gl_tests\.scale_)")
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        name = test["name"]
        program = test.get("command", [""])[0]
        if "gl" in properties.get("LABELS", []) and not program.endswith("/render_smoke_tests"):
            environment = properties.get("ENVIRONMENT", [])
            for wanted in ("QT_QPA_PLATFORM=xcb", "LIBGL_ALWAYS_SOFTWARE=1"):
                if wanted not in environment:
                    faults.append(f"{name}: ENVIRONMENT {environment} lacks {wanted}")
        if alone.match(name):
            serial += 1
            if properties.get("RUN_SERIAL") is not True:
                faults.append(f"{name}: not RUN_SERIAL")
        if moves_pointer.match(name):
            pointer += 1
            if "x_pointer" not in properties.get("RESOURCE_LOCK", []):
                faults.append(f"{name}: does not take turns on the lock x_pointer")
    if serial == 0:
        faults.append("no test that runs alone is registered")
    if pointer == 0:
        faults.append("no test that moves the X pointer is registered")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

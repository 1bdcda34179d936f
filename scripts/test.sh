#!/usr/bin/env bash
# Installs what is missing, builds (RelWithDebInfo) and runs every test. Exit code is ctest's.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup-deps.sh" || exit 1
dir=$("$root/scripts/build.sh" RelWithDebInfo) || exit 1
# Widget tests draw off screen; tests labelled "gl" need a real OpenGL context, which the
# invisible X server (with Mesa and GLX) around the whole run provides; they pick the xcb
# platform and the software renderer themselves.
export QT_QPA_PLATFORM=offscreen
exec xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"

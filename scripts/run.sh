#!/usr/bin/env bash
# Installs what is missing, builds the editor alone (Release, no tests or benchmarks) and starts it
# with the given arguments. Only package installation needs root (through sudo when not root).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup-deps.sh"
dir=$("$root/scripts/build.sh" Release --dir editor-release --target rigwright -- \
  -DRIGWRIGHT_BUILD_TESTS=OFF -DRIGWRIGHT_BUILD_BENCHMARKS=OFF)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting rigwright under xvfb-run (an invisible X server)." >&2
  exec xvfb-run -a "$dir/bin/rigwright" "$@"
fi
exec "$dir/bin/rigwright" "$@"

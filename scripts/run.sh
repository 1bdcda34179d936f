#!/usr/bin/env bash
# Installs what is missing, builds a Release and starts the editor with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup-deps.sh"
dir=$("$root/scripts/build.sh" Release)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting rigwright under xvfb-run (an invisible X server)." >&2
  exec xvfb-run -a "$dir/bin/rigwright" "$@"
fi
exec "$dir/bin/rigwright" "$@"

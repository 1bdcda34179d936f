#!/usr/bin/env bash
# Configures and builds into build/<type> (shared by run.sh and test.sh).
#   scripts/build.sh <Release|Debug|RelWithDebInfo> [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
type=${1:-RelWithDebInfo}
shift || true
dir="$root/build/$(echo "$type" | tr '[:upper:]' '[:lower:]')"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >&2
fi
cmake --build "$dir" >&2
echo "$dir"

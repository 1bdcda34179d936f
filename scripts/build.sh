#!/usr/bin/env bash
# Configures and builds into build/<dir> (shared by run.sh and test.sh); prints the build folder.
#   scripts/build.sh <Release|Debug|RelWithDebInfo> [--dir NAME] [--target T]... [-- extra cmake args...]
# The folder defaults to the lower-cased build type. Extra cmake args apply when the folder is
# configured for the first time and again whenever they change (a value they set stays in the
# folder's cache after they stop naming it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
type=${1:-RelWithDebInfo}
shift || true
name=$(echo "$type" | tr '[:upper:]' '[:lower:]')
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) name=$2; shift 2 ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
dir="$root/build/$name"
args_file="$dir/configure-args.txt"
if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$args_file" 2>/dev/null)" != "$*" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >&2
  printf '%s' "$*" > "$args_file"
fi
cmake --build "$dir" "${targets[@]}" >&2
echo "$dir"

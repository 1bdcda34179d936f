#!/usr/bin/env bash
# Fails when a C++ file of the project (tracked by git) is not formatted as .clang-format says,
# and names each such file. Generated and fetched files are not tracked, so they are not checked.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout; nothing to check" >&2
  exit 0
fi
files=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files -z -- '*.h' '*.cpp')
[ ${#files[@]} -gt 0 ] || exit 0
if ! report=$(printf '%s\0' "${files[@]}" | xargs -0 clang-format --dry-run --Werror 2>&1); then
  echo "check-format: these files differ from .clang-format (run clang-format -i on them):" >&2
  grep -o '^[^:]*\.\(h\|cpp\):' <<<"$report" | sort -u | sed 's/:$//; s/^/  /' >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted" >&2

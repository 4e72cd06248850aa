#!/usr/bin/env bash
# The tree's C++ keeps the layout of `.clang-format` (docs/style.md). Lists the files that have
# drifted; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
# One clang-format per file, so that the names of parallel runs never mix within a line.
drifted=$(git ls-files -z '*.cpp' '*.h' |
  xargs -0 -P "$(nproc)" -I{} sh -c 'clang-format --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} |
  sort)
if [ -n "$drifted" ]; then
  echo "check-format: these files drift from .clang-format (clang-format -i mends them):" >&2
  echo "$drifted" >&2
  exit 1
fi

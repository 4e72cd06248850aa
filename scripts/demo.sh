#!/usr/bin/env bash
# Installs what is missing, builds the suite and shows it at work on a throw-away machine
# root: every step in scripts/demo.d runs in name order against the same root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
export TSL_BUILD=$PWD/build/default
export TSL_ROOT=$(mktemp -d /tmp/tsl-demo-XXXXXX)
trap 'rm -rf "$TSL_ROOT"' EXIT
echo "Machine root of this demo: $TSL_ROOT"
for step in scripts/demo.d/*.sh; do
  [ -e "$step" ] || continue
  echo
  echo "=== $(sed -n 's/^# Demo: //p' "$step" | head -n 1)"
  bash "$step"
done

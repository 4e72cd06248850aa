#!/usr/bin/env bash
# Installs what is missing, builds both presets (warnings are errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
for preset in default asan; do
  echo "=== preset $preset"
  cmake --preset "$preset" -DTSL_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The proxy's threads under ThreadSanitizer: only its own tests and what they start.
echo "=== preset tsan (proxy)"
cmake --preset tsan -DTSL_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target tslProxySRV/all tslsc
ctest --preset tsan -j "$jobs" -L proxy

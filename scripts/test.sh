#!/usr/bin/env bash
# Installs what is missing, builds both presets (warnings are errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The pages name only what the tree holds.
scripts/check-docs.sh
# Each mechanism is used from its one home (docs/homes.md).
scripts/check-homes.sh
# The windowed programs reach Qt only through the window layer (docs/ui-layer.md).
scripts/check-qt-boundary.sh
# The C++ keeps the tree's layout (docs/style.md).
scripts/check-format.sh
jobs=$(nproc)
# The tests spend much of their time waiting for peers, sockets and the programs they start, so
# twice as many run as there are cores; each must hold under that load (docs/testing.md).
test_jobs=$((2 * jobs))
for preset in default asan; do
  echo "=== preset $preset"
  cmake --preset "$preset" -DTSL_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$test_jobs"
  if [ "$preset" = default ]; then
    # The windowed programs compile without Qt: no Qt folder or define on their compile lines.
    scripts/check-qt-compile.sh build/default
    # The installed tree runs on its own.
    scripts/install-check.sh build/default
  fi
done
# Every subsystem that runs threads, under ThreadSanitizer: the proxy, the router client, the
# console, the SAP link and the service frame, with the programs their tests start.
echo "=== preset tsan (proxy, router client, console, SAP link, service frame)"
cmake --preset tsan -DTSL_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target tslProxySRV/all tslRouterClient/all tslRouterAdmin/core/all tslRouterCtl/all \
  sapLink/all tslRouterSim tslsc tslsvchost tsltestsvc tslreg common_ntservice_test
ctest --preset tsan -j "$test_jobs" -L '^(proxy|router|console|saplink)$'
ctest --preset tsan -j "$test_jobs" -R '^NTService\.'

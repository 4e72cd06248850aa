#!/usr/bin/env bash
# Qt stays behind the window layer (docs/ui-layer.md): the windowed programs' sources include
# no Qt header and none of the layer's private headers (`*_p.h`, `qtbridge.h`,
# `wndinternal.h`). Their tests may use both.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=(tslRouterCPL tslRouterAdmin tslTools/tslAuditWizzard tslObjTree tslRouterClient)
fail=0
report() {
  echo "check-qt-boundary: $1:" >&2
  echo "$2" >&2
  fail=1
}
sources() { grep -rnE "$1" "${programs[@]}" --include='*.cpp' --include='*.h' | grep -v '/tests/'; }

if hits=$(sources '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|qt)'); then
  report "a windowed program includes Qt" "$hits"
fi
if hits=$(sources '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/ui/.*(_p\.h|/qtbridge\.h|/wndinternal\.h)"'); then
  report "a windowed program includes a private header of the window layer" "$hits"
fi
[ "$fail" = 0 ] && echo "check-qt-boundary: the windowed programs include no Qt and no private layer header"
exit "$fail"

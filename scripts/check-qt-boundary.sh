#!/usr/bin/env bash
# Qt stays behind the window layer (docs/ui-layer.md): the layer's public headers include no
# Qt header and name no Qt type, and the windowed programs' sources include no Qt header and
# none of the layer's private headers (`*_p.h`, `qtbridge.h`). Their tests
# may use both. The shared object picker (tslObjTree/) reaches into none of the programs that
# use it.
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
if hits=$(sources '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/ui/.*(_p\.h|/qtbridge\.h)"'); then
  report "a windowed program includes a private header of the window layer" "$hits"
fi
# The shared object picker depends on none of its users, its tests and build file included.
if hits=$(grep -rnE '(^[[:space:]]*#[[:space:]]*include[[:space:]]*"|[$][{]PROJECT_SOURCE_DIR[}]/)(tslRouterCPL|tslRouterAdmin)/|TSL_APPLET' \
    tslObjTree --include='*.cpp' --include='*.h' --include='*.rc' --include='CMakeLists.txt'); then
  report "the shared object picker reaches into a program that uses it" "$hits"
fi
# The layer's public headers, read without their comments and string literals.
public=$(ls platform/ui/{core,framework,automation,resources}/*.h | grep -vE '(_p\.h|/qtbridge\.h)$')
if hits=$(perl -ne '
    if ($in) { if (s{^.*?\*/}{}) { $in = 0 } else { $_ = "" } }
    s{/\*.*?\*/}{}g;
    $in = 1 if s{/\*.*}{};
    s{//.*}{};
    s{"(?:[^"\\]|\\.)*"}{""}g unless /^\s*#\s*include/;
    if (/^\s*#\s*include\s*[<"](Q[A-Za-z]|qt)/ || /\bQ[A-Z]\w*\b|\bQt::/) { print "$ARGV:$.: $_"; $hit = 1 }
    if (eof) { close ARGV; $in = 0 }
    END { exit($hit ? 0 : 1) }
  ' $public); then
  report "a public header of the window layer names Qt" "$hits"
fi
[ "$fail" = 0 ] && echo "check-qt-boundary: the layer's public headers name no Qt; the windowed programs include no Qt and no private layer header; the object picker reaches into none of its users"
exit "$fail"

#!/usr/bin/env bash
# Installs a built tree into a throw-away prefix and runs every installed program from there:
# each must find its libraries through its own run path (nothing of the build tree) and print
# its usage or version line, or, for the windowed programs, show its first window; every program
# has its manual page, the installed pages' names for each other resolve, and the pages'
# set-up examples run as written.
# usage: scripts/install-check.sh [build folder]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
prefix=$(mktemp -d)
root=$(mktemp -d)
trap 'rm -rf "$prefix" "$root"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
bin=$prefix/bin lib=$prefix/lib/tessaline
echo "installed into $prefix:"
(cd "$prefix" && find . -type f | sort | sed 's/^\./  /' | grep -v -e '/share/doc/' -e '/share/man/'
 echo "  ./share/doc/tessaline/ ($(find "$prefix/share/doc/tessaline" -name '*.md' | wc -l) pages)"
 echo "  ./share/man/ ($(find "$prefix/share/man" -type f | wc -l) manual pages)")

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The installed files find each other, and only each other.
for f in "$bin"/* "$lib"/*; do
  if ldd "$f" 2>&1 | grep -q 'not found'; then
    fail "$(basename "$f"): a library is not found"; ldd "$f" | grep 'not found'
  fi
  if ldd "$f" 2>/dev/null | grep -qF "$PWD/$build"; then
    fail "$(basename "$f"): loads a library of the build tree"
  fi
done

# check <expected exit code> <text the output must hold> <program> [arguments...]
check() {
  local want=$1 text=$2; shift 2
  local out code=0
  out=$(cd "$root" && env -u LD_LIBRARY_PATH TSL_ROOT="$root/machine" "$@" 2>&1 </dev/null) || code=$?
  local first; first=$(grep -m1 -F -- "$text" <<<"$out" || true)
  if [ "$code" -ne "$want" ] || [ -z "$first" ]; then
    fail "$(basename "$1") ${2-}: exit code $code (want $want), output:"; sed 's/^/    /' <<<"$out" | head -5
  else
    printf '  %-18s %s\n' "$(basename "$1")" "$first"
  fi
}

echo "each installed program, run from the prefix:"
check 0 "tslProxy V"        "$bin/tslProxy" -v
check 1 "tslRouterCtl [options]" "$bin/tslRouterCtl"
check 0 "usage"             "$bin/tsl4sapServer" -?
check 0 "Usage"             "$bin/tslreg" --help
check 2 "usage"             "$bin/tslsc"
check 2 "usage"             "$bin/tslevents" --bad-option
check 2 "usage"             "$bin/tsllog"
check 2 "usage"             "$lib/tslcrashreport"
check 2 "usage"             "$lib/ZELServiceHandler"
check 2 "usage"             "$lib/tslsvchost"
check 0 "Router"            "$bin/tslcontrol" --list "$lib/tslRouter.cpl"
# The systemd unit names the prefix's tslsc, and systemd's own check of it finds nothing to say
# (it needs no running systemd, so it works in a container too).
unit=$prefix/lib/systemd/system/tessaline-services.service
if [ ! -f "$unit" ]; then
  fail "no systemd unit at $unit"
else
  grep -qxF "ExecStart=-$bin/tslsc boot" "$unit" || fail "the unit does not start $bin/tslsc boot"
  grep -qxF "ExecStop=$bin/tslsc shutdown" "$unit" || fail "the unit does not stop with $bin/tslsc shutdown"
  verify_code=0
  verify=$(systemd-analyze verify "$unit" 2>&1) || verify_code=$?
  if [ "$verify_code" -ne 0 ] || [ -n "$verify" ]; then
    fail "systemd-analyze verify $(basename "$unit"): exit code $verify_code"; sed 's/^/    /' <<<"$verify"
  else
    printf '  %-18s %s\n' "$(basename "$unit")" "systemd-analyze verify: no findings"
  fi
fi
# The windowed programs without any display end at once and say how to give them one.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
check 1 "QT_QPA_PLATFORM=offscreen" "${nodisplay[@]}" "$bin/tslRouterAdmin"
check 1 "QT_QPA_PLATFORM=offscreen" "${nodisplay[@]}" "$bin/tslAudit" x /USR y
check 2 "QT_QPA_PLATFORM=offscreen" "${nodisplay[@]}" "$bin/tslcontrol" "$lib/tslRouter.cpl"
# The windowed programs, without a screen: a UI script ends each once its first window shows.
printf 'dump\nquit 0\n' >"$root/quit.script"
export QT_QPA_PLATFORM=offscreen TSL_UI_SCRIPT="$root/quit.script"
check 0 "tslRouterAdmin"    "$bin/tslRouterAdmin"
check 0 "#32770"           "$bin/tslAudit" x /USR y

scripts/check-man.sh "$prefix" || failed=1
scripts/check-doc-links.sh "$prefix" || failed=1
# The set-up examples of the installed pages, with the simulators in place of the servers.
env -u TSL_UI_SCRIPT -u QT_QPA_PLATFORM scripts/check-doc-examples.sh "$prefix" "$build" || failed=1
exit $failed

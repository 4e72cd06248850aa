#!/usr/bin/env bash
# The compile-line check over sample builds: a clean build passes with one line per program;
# a program source with a Qt include folder, a Qt define or moc output fails and is named;
# tests may use Qt; a program missing from the build fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../check-qt-compile.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# entry <object path below the build folder> <source> <flags...>: one compile line.
entry() {
  local output=$1 source=$2
  shift 2
  printf '{"directory": "%s", "command": "/usr/bin/g++ %s -o %s -c %s", "file": "%s", "output": "%s"},\n' \
    "$work/build" "$*" "$output" "$source" "$source" "$output"
}
qtflags='-DQT_CORE_LIB -DQT_WIDGETS_LIB -I/src -isystem /usr/include/x86_64-linux-gnu/qt6/QtWidgets -isystem /usr/include/x86_64-linux-gnu/qt6'
clean() {
  entry tslRouterCPL/CMakeFiles/tslrouterapplet.dir/ui/Pages.cpp.o /src/tslRouterCPL/ui/Pages.cpp -I/src -isystem /usr/include/libxml2
  entry tslRouterCPL/core/CMakeFiles/tslcplcore.dir/Values.cpp.o /src/tslRouterCPL/core/Values.cpp -I/src
  entry tslRouterAdmin/ui/CMakeFiles/tsladminui.dir/AdminFrame.cpp.o /src/tslRouterAdmin/ui/AdminFrame.cpp -I/src
  entry tslRouterAdmin/CMakeFiles/tslRouterAdmin.dir/main.cpp.o /src/tslRouterAdmin/main.cpp -DTSL_X=1 -I/src
  entry tslTools/tslAuditWizzard/CMakeFiles/tslAudit.dir/tslAudit_version.cpp.o "$work/build/tslTools/tslAuditWizzard/tslAudit_version.cpp" -I/src
  entry tslObjTree/ui/CMakeFiles/tslobjtreeui.dir/CDlgObjTree.cpp.o /src/tslObjTree/ui/CDlgObjTree.cpp -I/src
  entry tslRouterClient/CMakeFiles/tslrouterclient.dir/RouterClient.cpp.o /src/tslRouterClient/RouterClient.cpp -I/src
  # Tests, the layer and other programs may use Qt.
  entry tslRouterAdmin/ui/CMakeFiles/admin_admin_frame_test.dir/tests/admin_frame_test.cpp.o /src/tslRouterAdmin/ui/tests/admin_frame_test.cpp $qtflags
  entry tslRouterCPL/CMakeFiles/applet_resources_test.dir/applet_resources_test_cpl_resources.cpp.o "$work/build/tslRouterCPL/applet_resources_test_cpl_resources.cpp" $qtflags
  entry platform/ui/CMakeFiles/tslui.dir/core/wnd.cpp.o /src/platform/ui/core/wnd.cpp $qtflags
  entry tools/tsluigallery/CMakeFiles/tsluigallery.dir/main.cpp.o /src/tools/tsluigallery/main.cpp $qtflags
}

# run <name> <expected exit code> <text the output must hold> <compile lines...>
run() {
  local name=$1 rc=$2 want=$3
  shift 3
  mkdir -p "$work/build"
  { echo '['; printf '%s' "$*" | sed '$ s/,$//'; echo ']'; } >"$work/build/compile_commands.json"
  local got=0 out
  out=$("$check" "$work/build" 2>&1) || got=$?
  if [ "$got" != "$rc" ] || ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL $name: exit $got (want $rc), output:"
    echo "$out"
    fail=1
  else
    echo "ok   $name"
  fi
}

run "clean build" 0 "tslRouterAdmin compiles without Qt (2 sources of tslRouterAdmin, tsladminui)" "$(clean)"
lines=$("$check" "$work/build" | grep -c 'compiles without Qt')
[ "$lines" = 5 ] || { echo "FAIL clean build: $lines program lines, want 5"; fail=1; }
run "generated source of a program" 0 "tslTools compiles without Qt (1 source of tslAudit)" "$(clean)"
run "Qt include folder" 1 "tslRouterAdmin/ui/AdminDrag.cpp (tsladminui): -isystem /usr/include/x86_64-linux-gnu/qt6" \
  "$(clean; entry tslRouterAdmin/ui/CMakeFiles/tsladminui.dir/AdminDrag.cpp.o /src/tslRouterAdmin/ui/AdminDrag.cpp -I/src -isystem /usr/include/x86_64-linux-gnu/qt6)"
run "Qt include folder, joined" 1 "tslObjTree/core/Tree.cpp (tslobjtree): -I /opt/Qt/6.5.0/gcc_64/include" \
  "$(clean; entry tslObjTree/core/CMakeFiles/tslobjtree.dir/Tree.cpp.o /src/tslObjTree/core/Tree.cpp -I/opt/Qt/6.5.0/gcc_64/include)"
run "Qt define alone" 1 "tslRouterClient/Events.cpp (tslrouterclient): -DQT_CORE_LIB" \
  "$(clean; entry tslRouterClient/CMakeFiles/tslrouterclient.dir/Events.cpp.o /src/tslRouterClient/Events.cpp -I/src -D QT_CORE_LIB)"
run "moc output" 1 "mocs_compilation.cpp (tslauditui): moc output" \
  "$(clean; entry tslTools/tslAuditWizzard/CMakeFiles/tslauditui.dir/tslauditui_autogen/mocs_compilation.cpp.o "$work/build/tslTools/tslAuditWizzard/tslauditui_autogen/mocs_compilation.cpp" -I/src)"
run "a clean program still reported beside a faulty one" 1 "tslRouterCPL compiles without Qt" \
  "$(clean; entry tslRouterAdmin/ui/CMakeFiles/tsladminui.dir/AdminDrag.cpp.o /src/tslRouterAdmin/ui/AdminDrag.cpp $qtflags)"
run "program missing from the build" 1 "tslObjTree: no source of it" \
  "$(clean | grep -v tslObjTree)"
echo '{"file": "x.cpp"}' >"$work/build/compile_commands.json"
if out=$("$check" "$work/build" 2>&1) || [ $? != 2 ] || ! grep -qF "is not a list of compile lines" <<<"$out"; then
  echo "FAIL not a list of compile lines: $out"
  fail=1
else
  echo "ok   not a list of compile lines"
fi

exit "$fail"

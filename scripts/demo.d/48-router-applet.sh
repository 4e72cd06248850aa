#!/usr/bin/env bash
# Demo: the router applet tslRouter.cpl opened through the control-panel host, driven by a UI script
# The router simulator runs as the service "tslRouter"; tslcontrol double-clicks the applet
# and a UI script changes a value on each of the five pages (the log folder through the folder
# picker), saves a picture of each page and presses OK. The settings key before and after, and what the service was told.
set -euo pipefail
reg="$TSL_BUILD/tools/tslreg/tslreg"
sc="$TSL_BUILD/tools/tslsc/tslsc"
params='HKLM\SOFTWARE\Zelvant Datentechnik\tessaline\tslRouter\Parameters'
shots="${TSL_DEMO_SHOTS:-$PWD/build/demo-screenshots}"
mkdir -p "$shots"
"$TSL_BUILD/peers/tslRouterSim/tslRouterSim" --install --port 0
"$sc" start tslRouter >/dev/null
"$reg" add "$params\\locale" /v LID /t REG_DWORD /d 1031 /f >/dev/null
"$reg" add "$params" /v ServerName /t REG_SZ /d central.example /f >/dev/null
"$reg" add "$params" /v CachePath /t REG_SZ /d "$TSL_ROOT/spool" /f >/dev/null
"$reg" add "$params" /v LogPath /t REG_SZ /d "$TSL_ROOT/log/router" /f >/dev/null

# A real X server when Xvfb is there, else Qt's offscreen platform.
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
demo_windows -screen 0 1280x1024x24 -dpi 96
applet() {
  TSL_UI_SCRIPT="$1" TSL_UI_TRANSCRIPT="$TSL_ROOT/applet-transcript.txt" TSL_SCREENSHOT_DIR="$shots" \
    "${run[@]}" "$TSL_BUILD/tools/tslcontrol/tslcontrol" "$TSL_BUILD/tslRouterCPL/tslRouter.cpl" >/dev/null 2>&1
}
# A first OK without edits writes every value the key still lacks.
printf 'wait dialog 102\nclick 301\n' > "$TSL_ROOT/applet-ok.txt"
applet "$TSL_ROOT/applet-ok.txt"
log="$TSL_ROOT/log/tslRouterSim/service.log"
from=$(( $(stat -c %s "$log" 2>/dev/null || echo 0) + 1 ))
echo "\$ tslreg query \"$params\"   (before)"
"$reg" query "$params" | sed 's/^/  /' | tee "$TSL_ROOT/applet-before.txt"

script="$TSL_ROOT/applet-steps.txt"
# The log folder is taken through page 3's folder picker, as a user browses to it.
mkdir -p "$TSL_ROOT/log/router-demo"
cat > "$script" <<STEPS
wait dialog 102
set 1532 "central.demo.example"
screenshot applet-page1
select 1105 #1
set 1528 "48"
screenshot applet-page2
select 1105 #2
file "$TSL_ROOT/log/router-demo"
click 1208
set 1207 "2048"
screenshot applet-page3
select 1105 #3
set 1540 "900"
screenshot applet-page4
select 1105 #4
set 1547 "relay.demo.example"
screenshot applet-page5
click 301
STEPS
echo "\$ tslcontrol tslRouter.cpl   (steps from $script)"
applet "$script" && echo "  the dialog ended with OK"
grep -v '^start\|^end' "$TSL_ROOT/applet-transcript.txt" | sed 's/^/  /' || true
echo "\$ tslreg query \"$params\"   (after)"
"$reg" query "$params" | sed 's/^/  /' | tee "$TSL_ROOT/applet-after.txt"
echo "Changed values (before < > after):"
diff "$TSL_ROOT/applet-before.txt" "$TSL_ROOT/applet-after.txt" | grep '^[<>]' | sed 's/^/  /' || true
echo "Controls the router service got (131 opening, 129 initialised, 132 closed with OK):"
tail -c +"$from" "$log" | grep '^control' | sed 's/^/  /'
"$sc" stop tslRouter >/dev/null
"$TSL_BUILD/peers/tslRouterSim/tslRouterSim" --uninstall
echo "Pictures of the five pages:"
ls "$shots"/applet-page*.png | sed 's/^/  /'

#!/usr/bin/env bash
# Demo: the router administrator driven by a UI script
# The central-server simulator serves the router's object document and the display names,
# the router simulator its queues. tslRouterAdmin (under Xvfb, else offscreen) connects,
# opens a printer's queue, holds a job and moves jobs; the router simulator's transcript
# shows what arrived, the screenshots what the user saw.
set -euo pipefail
work="$TSL_ROOT/demo-admin"
shots="${TSL_DEMO_SHOTS:-$PWD/build/demo-screenshots}"
mkdir -p "$work" "$shots"

cat >"$work/listing.txt" <<'LIST'
200- ROT/RT01
201- PRT/P1 W
202- 11 R "2026-12-16 10:00" hostA anna "" "Sales run" "Invoice 1" 1 2 1000
202- 12 R "2026-12-16 10:02" hostA anna "" "Sales run" "Invoice 2" 2 3 2000
202- 13 H "2026-12-16 10:04" hostB bert "" "Sales run" "Invoice 3" 3 1 300
201- PRT/P2 W
202- 21 R "2026-12-16 09:00" hostB bert "" Other Report 7 1 300
201- GWY/G1 W
LIST

. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
demo_router_sim --listing "$work/listing.txt" --user operator --password demo \
    --transcript "$work/router-transcript.txt"

cat >"$work/tree.txt" <<TREE
item / PRT PRT name.de=Drucker name.en=Printers
item / GWY GWY name.de=Gateways name.en=Gateways
item / ROT ROT name.de=Router name.en=Routers
item /PRT/ obj P1.XML "name.de=Laser links" "name.en=Laser left" production
item /PRT/ obj P2.XML "name.de=Laser rechts" "name.en=Laser right" production
item /GWY/ obj G1.XML name.de=Fax name.en=Fax production
item /ROT/ obj RT01.XML "name.de=Router Nord" "name.en=Router North" production
object /ROT/RT01.XML class=ROT
  string RIPAdr 127.0.0.1
  number RCPort $rport
TREE
"$TSL_BUILD/peers/tslsimtree/tslsimtree" "$work/tree.txt" "$work/tree"
demo_server_sim "$work/tree" --command-idle 100
sport=$port
echo "tslServerSim on port $sport, tslRouterSim on port $rport (login operator)"

# The administrator's settings: which router to offer; server and login come from the script.
key='HKCU\Software\Zelvant Datentechnik\tessaline\tslRouterAdmin\Settings'
reg="$TSL_BUILD/tools/tslreg/tslreg"
"$reg" add "$key" /v RouterObjID /d RT01.XML /f >/dev/null
"$reg" add "$key" /v RouterObjName /d "Router Nord" /f >/dev/null
# German windows, whatever the machine's locale.
"$reg" add 'HKCU\Software\Zelvant Datentechnik\tessaline\tslRouterAdmin\locale' /v LID /t REG_DWORD /d 1031 /f >/dev/null

# The main window's caption is the title text with the program's version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$TSL_BUILD/CMakeCache.txt")
IFS=. read -r v1 v2 v3 v4 <<<"$version"
title="tslRouterAdmin - V$v1.$v2.$v3 (build $v4)"

cat >"$work/steps.txt" <<STEPS
# The preferences: the central server and the login.
wait window "$title"
command 32809
wait dialog 143
set 114 "127.0.0.1"
set 115 "$sport"
set 110 "operator"
set 112 "demo"
screenshot admin-demo-prefs
click 1
# Connect to the router the settings name.
wait window "$title"
command 32807
wait dialog 142
screenshot admin-demo-connect
click 1
wait window "Router Nord - $title"
screenshot admin-demo-router
# The queue of the left laser printer; hold its first job.
select 59648 "Router Nord/Drucker/Laser links"
select 59649 #0
key "Ctrl+H"
screenshot admin-demo-held
# A job dragged onto the right laser printer.
drag 59649 "#1" 59648 "Router Nord/Drucker/Laser rechts"
screenshot admin-demo-dragged
quit
STEPS

demo_windows
echo "\$ TSL_UI_SCRIPT=steps.txt tslRouterAdmin"
code=0
TSL_UI_SCRIPT="$work/steps.txt" TSL_UI_TRANSCRIPT="$work/ui-transcript.txt" TSL_SCREENSHOT_DIR="$shots" \
  "${run[@]}" "$TSL_BUILD/tslRouterAdmin/tslRouterAdmin" >"$work/admin.out" 2>&1 || code=$?
echo "  exit code $code"
echo "What the UI script did:"
grep -v '^  ' "$work/ui-transcript.txt" | sed 's/^/  /'
kill $router 2>/dev/null; wait $router 2>/dev/null || true
echo "Lines the router simulator received, descrambled:"
sed 's/^/  /' "$work/router-transcript.txt"
echo "Screenshots:"
ls "$shots"/admin-demo-*.png | sed 's/^/  /'

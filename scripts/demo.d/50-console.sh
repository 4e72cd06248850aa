#!/usr/bin/env bash
# Demo: moving jobs with tslRouterCtl
# The central-server simulator serves a signed router document that names the router
# simulator's control port; tslRouterCtl reads it, logs in on the router, and moves the held
# jobs of one queue to another, setting them ready. The router's LIST before and after.
set -euo pipefail
work="$TSL_ROOT/demo-console"
mkdir -p "$work/logs"

listing="$work/listing.txt"
cat >"$listing" <<'LIST'
200- ROT/RT01
201- PRT/P1 W
202- 11 H "2026-12-16 10:00" hostA anna "" "Sales run" "Invoice 1" 1 2 1000
202- 12 R "2026-12-16 10:02" hostA anna "" "Sales run" "Invoice 2" 2 3 2000
202- 13 H "2026-12-16 10:04" hostB bert "" "Sales run" "Invoice 3" 3 1 300
202- 14 H "2026-12-16 10:06" hostB bert "" "Sales run" "Invoice 4" 4 1 300
201- PRT/P2 W
202- 21 R "2026-12-16 09:00" hostB bert "" Other Report 7 1 300
LIST

. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
demo_router_sim --listing "$listing" --user operator --password demo

cat >"$work/tree.txt" <<TREE
item / ROT ROT name.de=Router
item /ROT/ srv RT01.XML "name.de=Router eins"
object /ROT/RT01.XML class=router
  string RIPAdr 127.0.0.1
  number RCPort $rport
TREE
"$TSL_BUILD/peers/tslsimtree/tslsimtree" "$work/tree.txt" "$work/tree"
demo_server_sim "$work/tree" --command-idle 100
sport=$port
echo "tslServerSim on port $sport serves /ROT/RT01.XML (router at 127.0.0.1:$rport)"

list() {
    TSL_PASSWORD=demo "$TSL_BUILD/peers/tslroutercmd/tslroutercmd" -p "$rport" -u operator | sed 's/^/  /'
}
echo "LIST before:"
list

args=(-ServerPort="$sport" -RouterId=RT01 -User=operator -Password=demo
      -SrcObjId=PRT/P1 -DstObjId=PRT/P2 -SrcState=H -DstState=R -MaxCount=2
      -LogLevel=4 -LogPath="$work/logs")
echo "\$ tslRouterCtl ${args[*]/-Password=demo/-Password=****}"
rc=0
"$TSL_BUILD/tslRouterCtl/tslRouterCtl" "${args[@]}" || rc=$?
echo "  exit code $rc"

echo "LIST after:"
list

echo "The console's log (the password is not in it):"
sed 's/^/  /' "$work"/logs/tslRouterCtl-*.log

echo "\$ tslRouterCtl ... -SrcObjId=PRT/NONE   (unknown source queue)"
rc=0
"$TSL_BUILD/tslRouterCtl/tslRouterCtl" -ServerPort="$sport" -RouterId=RT01 -User=operator -Password=demo \
    -SrcObjId=PRT/NONE -DstObjId=PRT/P2 || rc=$?
echo "  exit code $rc"

#!/usr/bin/env bash
# Demo: signed item lists and object documents served by the simulator
# Builds a simulator tree from a short description (tslsimtree), then lists its containers
# through the simulator and fetches a signed object document.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
tree="$TSL_ROOT/demo-item-tree"
desc="$TSL_ROOT/demo-item-tree.txt"
cat >"$desc" <<'TREE'
item / ROT ROT name.de=Router name.en=Routers
item / obj top.xml "name.de=Übersicht" name.en=Overview
item /ROT/ srv live.xml "name.de=Router München" "name.en=Router Munich" production
item /ROT/ srv test.xml name.de=Testrouter
item /ROT/ obj r1.xml "name.de=Router eins" "name.en=Router one"
object /ROT/r1.xml class=router version=1 uid=17 section=Router
  string RIPAdr 127.0.0.1
  number RCPort 5001
TREE
"$TSL_BUILD/peers/tslsimtree/tslsimtree" "$desc" "$tree"
echo "tslsimtree wrote: $(cd "$tree" && find . -type f | sort | tr '\n' ' ')"

demo_server_sim "$tree"
cmd=("$TSL_BUILD/peers/tslcmd/tslcmd" -p "$port")
# Display names travel in code page 1250; shown here as UTF-8.
show() { iconv -f CP1250 -t UTF-8 | sed 's/^/  /'; }
echo "\$ tslcmd LIST / en"
"${cmd[@]}" LIST / en | show
echo "\$ tslcmd LIST /ROT/ de"
"${cmd[@]}" LIST /ROT/ de | show
echo "\$ tslcmd LIST /ROT/ en D   (servers not in production)"
"${cmd[@]}" LIST /ROT/ en D | show
echo "\$ tslcmd -o r1.xml GETF /ROT/r1.xml"
"${cmd[@]}" -o "$TSL_ROOT/r1.xml" GETF /ROT/r1.xml
sed 's/^/  /' "$TSL_ROOT/r1.xml"

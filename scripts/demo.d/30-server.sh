#!/usr/bin/env bash
# Demo: central-server simulator and the access client
# Serves a small object tree with the simulator and talks to it through CtslAccess (tslcmd).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
tree="$TSL_ROOT/demo-server-tree"
mkdir -p "$tree/ROT/\$\$DEV" "$tree/ROT/\$\$DEL"
printf '<tsl-inst id="r1">production</tsl-inst>\n' >"$tree/ROT/r1.xml"
printf '<tsl-inst id="r1">development</tsl-inst>\n' >"$tree/ROT/\$\$DEV/r1.xml"
printf 'C ROT Router\nO PRX Proxies\nS SRV1 Main server\n' >"$tree/\$\$list.txt"
touch -d '2026-01-02 03:04:05.123456789' "$tree/ROT/r1.xml"

demo_server_sim "$tree" --transcript "$TSL_ROOT/server-transcript.txt"
echo "tslServerSim serves $tree on port $port (scrambled)"

cmd=("$TSL_BUILD/peers/tslcmd/tslcmd" -p "$port")
echo "\$ tslcmd -v STAT /ROT/r1.xml D"
"${cmd[@]}" -v STAT /ROT/r1.xml D
echo "\$ tslcmd -o r1.xml GETF /ROT/r1.xml"
"${cmd[@]}" -o "$TSL_ROOT/r1.xml" GETF /ROT/r1.xml
echo "  r1.xml: $(cat "$TSL_ROOT/r1.xml")"
echo "\$ tslcmd LIST / en"
"${cmd[@]}" LIST / en
echo "\$ tslcmd GETF /../etc/passwd   (refused)"
"${cmd[@]}" GETF /../etc/passwd || echo "  exit code $?"
echo "Transcript of the simulator:"
sed 's/^/  /' "$TSL_ROOT/server-transcript.txt"

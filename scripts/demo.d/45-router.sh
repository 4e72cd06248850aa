#!/usr/bin/env bash
# Demo: router control-port simulator and the router control client
# Starts the router simulator with a small generated queue, logs in through CtslDatabase
# (tslroutercmd), lists the devices and jobs, moves a job and holds a printer.
set -euo pipefail
portfile=$(mktemp)
"$TSL_BUILD/peers/tslRouterSim/tslRouterSim" --generate 3,7 --user operator --password demo \
    --transcript "$TSL_ROOT/router-transcript.txt" >"$portfile" </dev/null &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -f "$portfile"' EXIT
for _ in $(seq 50); do [ -s "$portfile" ] && break; sleep 0.1; done
port=$(sed -n 's/^port //p' "$portfile")
echo "tslRouterSim listens on port $port (login operator, scrambled commands)"

cmd=("$TSL_BUILD/peers/tslroutercmd/tslroutercmd" -p "$port" -u operator)
export TSL_PASSWORD=demo
echo "\$ tslroutercmd -u operator"
"${cmd[@]}"
echo "\$ tslroutercmd -u operator MOVE AO PRT/P0000/1 PRT/P0002"
"${cmd[@]}" --watch 200 MOVE AO PRT/P0000/1 PRT/P0002
echo "\$ tslroutercmd -u operator SETP PRT/P0001 H"
"${cmd[@]}" SETP PRT/P0001 H >"$TSL_ROOT/router-setp.txt"
head -n 3 "$TSL_ROOT/router-setp.txt"
echo "\$ TSL_PASSWORD=wrong tslroutercmd -u operator   (refused)"
TSL_PASSWORD=wrong "${cmd[@]}" 2>&1 || echo "  exit code $?"
kill "$sim"
wait "$sim" 2>/dev/null || true
trap 'rm -f "$portfile"' EXIT
echo "Lines the simulator received, descrambled:"
sed 's/^/  /' "$TSL_ROOT/router-transcript.txt"

#!/usr/bin/env bash
# Demo: router control-port simulator and the router control client
# Starts the router simulator with a small generated queue, logs in through CtslDatabase
# (tslroutercmd), lists the devices and jobs, moves a job and holds a printer.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
demo_router_sim --generate 3,7 --user operator --password demo --transcript "$TSL_ROOT/router-transcript.txt"
echo "tslRouterSim listens on port $rport (login operator, scrambled commands)"

cmd=("$TSL_BUILD/peers/tslroutercmd/tslroutercmd" -p "$rport" -u operator)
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
kill "$router"
wait "$router" 2>/dev/null || true
echo "Lines the simulator received, descrambled:"
sed 's/^/  /' "$TSL_ROOT/router-transcript.txt"

#!/usr/bin/env bash
# Demo: SAP output link
# The router's XML interface and job port (simulated), tsl4sapServer in front of them, and a
# BC-XOM client that submits a print job and polls its status.
set -euo pipefail
work="$TSL_ROOT/demo-saplink"
mkdir -p "$work"
router_pid="" link_pid=""
cleanup() {
  [ -n "$link_pid" ] && kill "$link_pid" 2>/dev/null && wait "$link_pid" 2>/dev/null
  [ -n "$router_pid" ] && kill "$router_pid" 2>/dev/null && wait "$router_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT

"$TSL_BUILD/peers/tslRouterXmlSim/tslRouterXmlSim" --user sap --pin 4711 \
  --printer "3:Printer A" --printer "7:Printer B" --ports-file "$work/ports" >"$work/router.out" &
router_pid=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.05; done
http_port=$(sed -n 's/^http=//p' "$work/ports")
job_port=$(sed -n 's/^job=//p' "$work/ports")
echo "tslRouterXmlSim: XML interface on port $http_port, job port $job_port"

# ListenPort 0: any free port; the log says which.
"$TSL_BUILD/sapLink/tsl4sapServer" 127.0.0.1 "$job_port" 127.0.0.1 "$http_port" sap 4711 0 demo \
  >"$work/link.out" 2>"$work/link.err" &
link_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$work/link.err" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.05
done
echo "tsl4sapServer listens on port $port"

client="$TSL_BUILD/peers/bcxomsim/bcxomsim"
printf '\033E\033&l1OHello from SAP\014' >"$work/job.pcl"
echo '$ bcxomsim submit "Printer A" G1 4711 job.pcl'
"$client" --port "$port" submit "Printer A" G1 4711 "$work/job.pcl" | sed 's/^/  reply: /'
sleep 0.2
echo '$ bcxomsim poll "Printer A" G1 x'
"$client" --port "$port" poll "Printer A" G1 x | sed 's/^/  reply: /'
echo
echo "The job as the router received it (PJL header added by the link):"
log_dir="$TSL_ROOT/Users/Public/Documents/Zelvant Datentechnik/tessaline/Logs"
tr '\033' '~' <"$log_dir/tsl4sap_data.log" | tr -d '\r' | sed 's/^/  /'
echo
echo '$ bcxomsim shutdown'
"$client" --port "$port" shutdown | sed 's/^/  answer: /'
echo
wait "$link_pid" && echo "tsl4sapServer ended with exit code 0"
link_pid=""
echo "Its log ($log_dir):"
{ sed '1s/^\xEF\xBB\xBF//' "$log_dir"/tsl4sap-*.log | head -n 12; echo '...'; tail -n 6 "$log_dir"/tsl4sap-*.log; } | sed 's/^/  /'

#!/usr/bin/env bash
# Demo: the router service "tslRouter" and the elevated service handler
# Registers the router simulator as the service "tslRouter", starts it, sends it the applet's
# user controls, and then stops and starts it through ZELServiceHandler's request value, as
# the applet does for an administrator who is not root.
set -euo pipefail
reg="$TSL_BUILD/tools/tslreg/tslreg"
sc="$TSL_BUILD/tools/tslsc/tslsc"
params='HKLM\SOFTWARE\Zelvant Datentechnik\tessaline\tslRouter\Parameters'
action='HKLM\SOFTWARE\Zelvant Datentechnik\tessaline\tslRouter\Handler\Action'
"$TSL_BUILD/peers/tslRouterSim/tslRouterSim" --install --port 0
"$reg" add "$params" /v ServerName /t REG_SZ /d central.example /f >/dev/null
"$reg" add "$params" /v SaveTime /t REG_DWORD /d 90 /f >/dev/null
echo "\$ tslsc start tslRouter"
"$sc" start tslRouter | sed 's/^/  /'
for code in 131 129 132; do "$sc" control tslRouter $code >/dev/null; done
echo "Sent the applet's controls 131, 129 and 132."

"$reg" add "$action" /v Value /t REG_QWORD /d 0 /f >/dev/null
"$TSL_BUILD/tools/ZELServiceHandler/ZELServiceHandler" tslRouter 'tessaline\tslRouter' </dev/null &
handler=$!
trap 'kill "$handler" 2>/dev/null || true' EXIT
state() { "$sc" query tslRouter | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p' | head -n 1; }
wait_state() { for _ in $(seq 300); do [ "$(state)" = "$1" ] && return 0; sleep 0.1; done; return 1; }
echo "Request 2 (stop) for the handler:"
"$reg" add "$action" /v Value /t REG_QWORD /d 2 /f >/dev/null
wait_state STOPPED && echo "  tslRouter is $(state)"
echo "Request 1 (start) for the handler:"
"$reg" add "$action" /v Value /t REG_QWORD /d 1 /f >/dev/null
wait_state RUNNING && echo "  tslRouter is $(state)"
"$reg" add "$action" /v Value /t REG_QWORD /d 3 /f >/dev/null
wait "$handler" && echo "Request 3 (dialog closed): the handler ended."
trap - EXIT
"$sc" stop tslRouter >/dev/null
echo "What the router service logged (parameters at start, every control):"
sed 's/^/  /' "$TSL_ROOT/log/tslRouterSim/service.log"
"$TSL_BUILD/peers/tslRouterSim/tslRouterSim" --uninstall

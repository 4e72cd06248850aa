# Demo: a service under the service manager stand-in, its controls, and a crash report
set -euo pipefail
sc="$TSL_BUILD/tools/tslsc/tslsc"
svc="$TSL_BUILD/tools/tsltestsvc/tsltestsvc"
"$svc" -i
"$sc" start tslTestSvc
"$sc" control tslTestSvc 129 | grep STATE
"$sc" stop tslTestSvc | grep STATE
echo "--- status sequence of the run"
"$sc" history tslTestSvc
echo "--- a service that faults leaves a report entry"
"$sc" start tslTestSvc >/dev/null
"$sc" control tslTestSvc 140 >/dev/null 2>&1 || true
sleep 1
"$sc" query tslTestSvc | grep -E "STATE|WIN32_EXIT_CODE"
ls "$TSL_ROOT/ProgramData/Zelvant Datentechnik/ZELReport/"*/
"$svc" -u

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
for _ in $(seq 100); do "$sc" query tslTestSvc | grep -q "STATE              : 1" && break; sleep 0.1; done
"$sc" query tslTestSvc | grep -E "STATE|WIN32_EXIT_CODE"
ls "$TSL_ROOT/ProgramData/Zelvant Datentechnik/ZELReport/"*/
"$svc" -u

#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a given time from its seeds and prints, per
# target, the edges it sees instrumented and the coverage at the start and at the end.
#   scripts/fuzz.sh [-t seconds] [-T seconds] [-j parallel] [--fresh] [--no-build] [target...]
# -t      time per target (default 60)
# -T      time one input may take before it counts as a hang (libFuzzer's -timeout, default 25)
# -j      targets run side by side (default 2)
# --fresh start from the seeds alone: the inputs found by earlier runs are dropped
# Inputs a run finds are kept in build/asan/fuzz-corpus/<target>/ (the seeds in fuzz/corpus/
# stay as they are), its output in build/asan/fuzz-logs/<target>.log, and a crashing input in
# build/asan/fuzz-artifacts/. The exit status is 1 when a target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
timeout=25
parallel=2
fresh=0
build=1
targets=()
while [ $# -gt 0 ]; do
    case $1 in
    -t) seconds=$2; shift 2 ;;
    -T) timeout=$2; shift 2 ;;
    -j) parallel=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done

bin=build/asan/fuzz
if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi
if [ "$build" = 1 ]; then
    cmake --preset asan >/dev/null
    cmake --build --preset asan --target "${targets[@]}"
fi

logs=build/asan/fuzz-logs
artifacts=build/asan/fuzz-artifacts
mkdir -p "$logs" "$artifacts"

run_one() {
    local name=$1 work=build/asan/fuzz-corpus/$1
    [ "$fresh" = 1 ] && rm -rf "$work"
    mkdir -p "$work"
    # The seeds are read, the new inputs go to the first folder; a target's temporary files go
    # to a folder of the run's own.
    local tmp rc=0
    tmp=$(mktemp -d)
    TMPDIR=$tmp "$bin/$name" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" -timeout="$timeout" \
        -artifact_prefix="$artifacts/$name-" -print_final_stats=1 >"$logs/$name.log" 2>&1 || rc=$?
    rm -rf "$tmp"
    return $rc
}

status=0
running=0
declare -A pids
for name in "${targets[@]}"; do
    if [ ! -x "$bin/$name" ]; then
        echo "$name: not built ($bin/$name)" >&2
        status=1
        continue
    fi
    run_one "$name" &
    pids[$name]=$!
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
for name in "${!pids[@]}"; do
    wait "${pids[$name]}" || true
done

printf '%-24s %8s %9s %8s %10s  %s\n' target edges cov-start cov execs result
for name in "${targets[@]}"; do
    log=$logs/$name.log
    [ -f "$log" ] || continue
    # "INFO: Loaded 1 modules   (1347 inline 8-bit counters): ..." and "#N ... cov: C ft: ...".
    edges=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | awk '{s += $1} END {print s + 0}')
    # The coverage once the seeds and kept inputs are read ("INITED cov: C"), and at the end.
    start=$(grep -a -o 'INITED cov: [0-9]*' "$log" | head -1 | awk '{print $3}')
    cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if grep -a -q -E '^==[0-9]+==ERROR|^SUMMARY: |deadly signal|Test unit written to' "$log"; then
        result="CRASH (see $log)"
        status=1
    else
        result=ok
    fi
    printf '%-24s %8s %9s %8s %10s  %s\n' "$name" "${edges:-?}" "${start:-?}" "${cov:-?}" "${execs:-?}" "$result"
done
exit $status

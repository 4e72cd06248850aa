#!/bin/sh
# Runs fuzz targets once over their checked-in seeds (no fuzzing): each target has seeds,
# none of them fails, and no target leaves a file in its temporary folder.
#   fuzz/run_seeds.sh <folder of the built targets> <fuzz/corpus> [target...]
# Without target names, every target in the folder.
set -u
bin=$1
corpus=$2
shift 2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0
found=0
if [ $# -gt 0 ]; then
    targets=$(for name in "$@"; do echo "$bin/$name"; done)
else
    targets=$(ls -d "$bin"/*_fuzz)
fi
for target in $targets; do
    [ -x "$target" ] || continue
    found=1
    name=$(basename "$target")
    if [ -z "$(ls -A "$corpus/$name" 2>/dev/null)" ]; then
        echo "$name: no seeds in $corpus/$name"
        status=1
        continue
    fi
    # A target that ignores TMPDIR leaves its files in /tmp instead.
    before=$(ls -d /tmp/tsl-*fuzz* 2>/dev/null | wc -l)
    if ! TMPDIR=$tmp "$target" -runs=0 "$corpus/$name" >"$tmp.log" 2>&1; then
        echo "$name: a seed fails"
        cat "$tmp.log"
        status=1
    fi
    rm -f "$tmp.log"
    if [ "$(ls -d /tmp/tsl-*fuzz* 2>/dev/null | wc -l)" -gt "$before" ]; then
        echo "$name: left a file in /tmp"
        status=1
    fi
    if [ -n "$(ls -A "$tmp")" ]; then
        echo "$name: left files in its temporary folder:"
        ls -lA "$tmp"
        rm -rf "${tmp:?}"/*
        status=1
    fi
done
[ "$found" = 1 ] || { echo "no fuzz targets in $bin"; exit 1; }
exit $status

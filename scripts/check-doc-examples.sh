#!/usr/bin/env bash
# Runs the set-up examples of the installed pages as an operator would, against the installed
# prefix, with the simulators of the build tree in place of the servers: the blocks fenced as
# ```sh of docs/trying.md up to its first block that starts with "# after the set-up", then
# those of docs/programs.md, then the rest of trying.md's, all in one bash with -e and
# -o pipefail, so that an example that stops working fails. A block whose first line starts
# with "# site:" holds a site's own values and is left out; the values below stand in for it.
# usage: scripts/check-doc-examples.sh <prefix> [build folder]   (default build/default)
# KEEP=1 keeps the folder of the run (the examples as run, their output, the try) for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath "${1:?usage: scripts/check-doc-examples.sh <prefix> [build folder]}")
build=$(realpath "${2:-build/default}")
pages=$prefix/share/doc/tessaline/docs
out=$(mktemp -d)
trap '[ -n "${KEEP-}" ] || rm -rf "$out"' EXIT

# blocks <page> <part>: the page's sh blocks, each behind a line naming where it starts; part
# "before" or "after" the first "# after the set-up" block, or "all".
blocks() {
  awk -v page="$(basename "$1")" -v part="$2" '
    /^```sh$/ { inblock = 1; first = 1; start = NR; text = ""; next }
    inblock && /^```$/ {
      inblock = 0
      if (skip) { skip = 0; next }
      if (part == "all" || (part == "before") == !after)
        printf "block=\"%s:%d\"\n%s", page, start, text
      next
    }
    inblock {
      if (first) {
        first = 0
        if ($0 ~ /^# site:/) skip = 1
        if ($0 ~ /^# after the set-up/) after = 1
      }
      text = text $0 "\n"
    }' "$1"
}

# A free port for the proxy, below the range the system hands out to outgoing connections, so
# that no connection of another program takes it meanwhile (as in the demo).
ephemeral=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
[ "$ephemeral" -gt 21000 ] || ephemeral=32768
proxyport=
for _ in $(seq 50); do
  p=$((20000 + RANDOM % (ephemeral - 20000)))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then proxyport=$p; break; fi
done
[ -n "$proxyport" ] || { echo "FAIL: no free port for the proxy"; exit 1; }

{
  cat <<SITE
set -euo pipefail
P='$prefix' B='$build' W='$out/try' PROXYPORT=$proxyport
export TSL_ROOT=\$W/machine
mkdir -p "\$W"
block=
# Whatever stopped the run: the service, then the programs started in the background.
finish() {
  local code=\$?
  set +e
  [ -S "\$TSL_ROOT/run/services/tslProxy.sock" ] && "\$P/bin/tslsc" stop tslProxy >/dev/null
  kill \$(jobs -p) 2>/dev/null
  wait 2>/dev/null
  [ \$code -eq 0 ] || echo "FAIL: the example at \$block stopped with exit code \$code"
  exit \$code
}
trap finish EXIT
trap 'exit 143' TERM
SITE
  blocks "$pages/trying.md" before
  blocks "$pages/programs.md" all
  blocks "$pages/trying.md" after
} >"$out/examples.sh"

count=$(grep -c '^block=".*:[0-9]*"$' "$out/examples.sh" || true)
code=0
# The examples wait for what they start with limits of their own; this one bounds the whole.
(cd "$PWD" && env -u LD_LIBRARY_PATH timeout 120 bash "$out/examples.sh") >"$out/output.txt" 2>&1 </dev/null || code=$?
if [ $code -ne 0 ]; then
  echo "FAIL: the pages' examples (exit code $code); their output:"
  tail -n 40 "$out/output.txt" | sed 's/^/    /'
  exit 1
fi
echo "doc examples: $count blocks of trying.md and programs.md ran against $prefix"

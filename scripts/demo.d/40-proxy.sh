#!/usr/bin/env bash
# Demo: proxy online and offline
# The central-server simulator serves a signed proxy object and a router document; the proxy
# (debug mode) relays and caches; the same file is fetched through it online, then again from
# its cache after the simulator is gone.
set -euo pipefail
tree="$TSL_ROOT/demo-proxy-tree"
cache="$TSL_ROOT/proxy-cache"
logs="$TSL_ROOT/proxy-logs"
mkdir -p "$tree/ROT" "$logs"

# A free port for the proxy: one that nobody answers on, below the range the system hands out
# to outgoing connections, so that no connection of another program takes it meanwhile.
ephemeral=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
[ "$ephemeral" -gt 21000 ] || ephemeral=32768
proxyport=0
for _ in $(seq 50); do
  p=$((20000 + RANDOM % (ephemeral - 20000)))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then proxyport=$p; break; fi
done

cat >"$TSL_ROOT/proxy-tree.txt" <<DESC
object /PRX/demo-proxy class=proxy
properties
string Port $proxyport
string IP 127.0.0.1
DESC
"$TSL_BUILD/peers/tslsimtree/tslsimtree" "$TSL_ROOT/proxy-tree.txt" "$tree"
printf '<tsl-inst id="r7">router seven</tsl-inst>\n' >"$tree/ROT/r7.xml"
touch -d '2026-03-04 05:06:07.0000001' "$tree/ROT/r7.xml"

portfile=$(mktemp)
"$TSL_BUILD/peers/tslServerSim/tslServerSim" --root "$tree" --transcript "$TSL_ROOT/proxy-server-transcript.txt" >"$portfile" &
sim=$!
proxy=
cleanup() {
  if [ -n "$proxy" ]; then kill -INT "$proxy" 2>/dev/null || true; wait "$proxy" 2>/dev/null || true; fi
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$portfile"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$portfile" ] && break; sleep 0.1; done
serverport=$(head -n 1 "$portfile")

reg="$TSL_BUILD/tools/tslreg/tslreg"
key='HKLM\SOFTWARE\Zelvant Datentechnik\tessaline\tslProxy\Parameters'
"$reg" add "$key" /v ServerName /d 127.0.0.1 /f >/dev/null
"$reg" add "$key" /v ServerPort /t REG_DWORD /d "$serverport" /f >/dev/null
"$reg" add "$key" /v ObjID /d demo-proxy /f >/dev/null
"$reg" add "$key" /v ObjName /d "Demo proxy" /f >/dev/null
"$reg" add "$key" /v CachePath /d "$cache" /f >/dev/null
"$reg" add "$key" /v LogPath /d "$logs" /f >/dev/null
"$reg" add "$key" /v LogLevel /t REG_DWORD /d 2 /f >/dev/null
echo "tslServerSim on port $serverport; tslProxy -d listens on port $proxyport (object /PRX/demo-proxy)"

"$TSL_BUILD/tslProxySRV/tslProxy" -d >"$TSL_ROOT/proxy-console.txt" 2>&1 &
proxy=$!
listening=
for _ in $(seq 300); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$proxyport") 2>/dev/null; then listening=1; break; fi
  sleep 0.1
done
if [ -z "$listening" ]; then
  echo "tslProxy does not listen on port $proxyport after 30 s; its output:" >&2
  sed 's/^/  /' "$TSL_ROOT/proxy-console.txt" >&2
  exit 1
fi

cmd=("$TSL_BUILD/peers/tslcmd/tslcmd" -p "$proxyport")
echo "\$ tslcmd -o r7.xml GETF /ROT/r7.xml        (online: STAT and a download upstream)"
"${cmd[@]}" -o "$TSL_ROOT/r7-online.xml" GETF /ROT/r7.xml
echo "  r7.xml: $(cat "$TSL_ROOT/r7-online.xml")"
echo "\$ tslcmd HELO"
"${cmd[@]}" HELO

kill "$sim"; wait "$sim" 2>/dev/null || true
echo "(simulator stopped)"
echo "\$ tslcmd -o r7.xml GETF /ROT/r7.xml        (offline: from the cache)"
"${cmd[@]}" -o "$TSL_ROOT/r7-offline.xml" GETF /ROT/r7.xml
echo "  r7.xml: $(cat "$TSL_ROOT/r7-offline.xml")"
echo "\$ tslcmd GETF /../etc/passwd                (refused, nothing asked upstream)"
"${cmd[@]}" GETF /../etc/passwd || echo "  exit code $?"

kill -INT "$proxy"; wait "$proxy" 2>/dev/null || true
proxy=
echo "Cache files (scrambled, 'tslc' header):"
find "$cache" -type f | sed "s|^$cache|  |"
echo "What the simulator was asked:"
sed 's/^/  /' "$TSL_ROOT/proxy-server-transcript.txt"
echo "Proxy log (excerpt):"
grep -h -E "Connected to|Command:|STAT:|FillCache|Can't connect|Cache|^\.[^|]* 200 |^#|SERVICE: Stop|Proxy Server stopped|Object data" "$logs"/*.log \
  | grep -v "Receive: socket error 0" | cut -c1-140 | sed 's/^/  /' | head -40 || true

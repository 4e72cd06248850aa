# shellcheck shell=bash disable=SC2034
# Shared by the demo steps; source it: . "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
# (demo.sh runs only the *.sh files of this folder, so this one is never run as a step.)

# Sets the array `run` to what a windowed program is started under: a real X server when Xvfb
# is there, else nothing, with Qt's offscreen platform exported. Start with "${run[@]}" prog.
# Arguments, when given, go to the X server (such as "-screen 0 1280x1024x24 -dpi 96").
demo_windows() {
  run=()
  if command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a)
    [ $# -eq 0 ] || run+=(-s "$*")
    echo "Windows on a virtual X display (Xvfb)."
  else
    export QT_QPA_PLATFORM=offscreen
    echo "No Xvfb: windows drawn offscreen."
  fi
}

# Stops the processes given (and those given before) when the step ends.
demo_pids=()
demo_stop_at_exit() {
  demo_pids+=("$@")
  trap 'kill "${demo_pids[@]}" 2>/dev/null || true; wait "${demo_pids[@]}" 2>/dev/null || true' EXIT
}

# Starts the router simulator with the arguments given (its standard input closed), sets
# `router` (its process) and `rport` (its port), and stops it when the step ends.
demo_router_sim() {
  local portfile
  portfile=$(mktemp)
  "$TSL_BUILD/peers/tslRouterSim/tslRouterSim" "$@" >"$portfile" </dev/null &
  router=$!
  demo_stop_at_exit "$router"
  for _ in $(seq 50); do [ -s "$portfile" ] && break; sleep 0.1; done
  rport=$(sed -n 's/^port //p' "$portfile")
  rm -f "$portfile"
}

# Starts the central-server simulator over the tree $1 (further arguments go to it), sets
# `sim` (its process) and `port` (where it listens), and stops it when the step ends.
demo_server_sim() {
  local tree=$1
  shift
  local portfile
  portfile=$(mktemp)
  "$TSL_BUILD/peers/tslServerSim/tslServerSim" --root "$tree" "$@" >"$portfile" &
  sim=$!
  demo_stop_at_exit "$sim"
  for _ in $(seq 50); do [ -s "$portfile" ] && break; sleep 0.1; done
  port=$(head -n 1 "$portfile")
  rm -f "$portfile"
}

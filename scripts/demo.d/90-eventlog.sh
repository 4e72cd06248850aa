# Demo: event log viewer and version resource
set -euo pipefail
events="$TSL_BUILD/tools/tslevents/tslevents"
echo "Version resource embedded in the viewer, read back from its own file:"
"$events" --version
echo
echo "The last entries of the event log ($TSL_ROOT/log/eventlog/Application.log):"
"$events" --last 10 2>/dev/null || echo "(no entries yet)"

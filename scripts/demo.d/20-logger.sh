#!/usr/bin/env bash
# Demo: the logger
# Writes lines through tsllog with a change command that records its arguments, lets a small
# maximum size rotate the file to ".old", then shows the files and the recorded calls.
set -euo pipefail
tsllog="$TSL_BUILD/tools/tsllog/tsllog"
logs="$TSL_ROOT/demo-logger"
mkdir -p "$logs"
record="$logs/change-command.txt"
cat > "$logs/on-change.sh" <<SCRIPT
#!/bin/sh
# Records the arguments the logger passes, one per line.
echo "--- call" >> "$record"
for a in "\$@"; do printf '%s\n' "\$a" >> "$record"; done
SCRIPT
chmod +x "$logs/on-change.sh"

common=(--folder "$logs" --pattern "demo-%Y-%m-%d.log" --max-size 700 --check-interval 1
        --command "$logs/on-change.sh -q" --header "tsllog demo" --header "second header line")
"$tsllog" "${common[@]}" --type info "First line: the file is created with its header"
"$tsllog" "${common[@]}" --type warning --ms "A warning, with milliseconds"
printf 'error line %d from standard input\n' 1 2 3 4 5 6 | "$tsllog" "${common[@]}" --type error

echo "Log files:"
ls -l "$logs" | grep '\.log'
current=$(ls "$logs"/demo-*.log)
echo
echo "Rotated file $(basename "$current").old:"
sed '1s/^\xEF\xBB\xBF//' "$current.old"
echo
echo "Current file $(basename "$current"):"
sed '1s/^\xEF\xBB\xBF//' "$current"
echo
echo "Arguments the change command received (one per line):"
cat "$record"

# Demo: the audit assistant against the central-server simulator, driven by a UI script
# A written trail, the consistency-check program naming a record from which the trail is no
# longer sound, the assistant's wizard and result list, and the export. The assistant speaks
# German whatever the locale: it is run under a German, a British and a plain C locale.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
shots="${TSL_DEMO_SHOTS:-$PWD/build/demo-screenshots}"
mkdir -p "$shots"
work="$TSL_ROOT/audit-demo"
tree="$work/tree"
mkdir -p "$tree/ROT" "$tree/USR"
printf 'C ROT Router\nC USR Benutzer\n' >"$tree/\$\$list.txt"
printf 'O r1.xml Hauptrouter\n' >"$tree/ROT/\$\$list.txt"
printf 'O admin.xml Administrator\n' >"$tree/USR/\$\$list.txt"

demo_windows

demo_server_sim "$tree"
echo "tslServerSim serves the object tree on port $port"

trail="$work/trail.dat"
"$TSL_BUILD/peers/tslAuditSim/tslAuditTrail" "$trail" <<'TRAIL'
2026-03-10 08:00:00,000Z|10.0.0.1|/USR/admin|ACTF /ROT/r1
2026-03-10 09:00:00,000Z|10.0.0.2|---|MARK /ROT/r1 1234S
2026-03-10 10:00:00,000Z|10.0.0.3|/USR/admin|HELO
TRAIL
echo "Audit trail written: $trail (3 records)"

# The server's settings the assistant reads: where the server listens, and the check command
# whose last argument is the trail. The check says the trail is unsound from 09:00 on.
check="$TSL_BUILD/peers/tslAuditSim/tslAuditCheck"
reg="$TSL_BUILD/tools/tslreg/tslreg"
key='HKLM\SOFTWARE\Zelvant Datentechnik\tessaline\tslServer\Parameters'
"$reg" add "$key" /v ServerPort /t REG_DWORD /d "$port" /f >/dev/null
"$reg" add "$key" /v ServerInterface /d '00-00-00-00-00-00 / 127.0.0.1' /f >/dev/null
"$reg" add "$key" /v AuthCmd /d "\"$check\" --mode=error \"--stamp=2026-03-10 09:00:00,000Z\" \"$trail\"" /f >/dev/null

for lang in de en c; do
  script="$work/steps-$lang.txt"
  export_file="$work/audit-$lang.csv"
  cat >"$script" <<STEPS
# The period of the trail, then Evaluate: the check's finding comes as a message first.
wait dialog 102
set 1023 "10.03.2026"
set 1021 "10.03.2026"
screenshot audit-wizard-$lang
answer IDOK
click 1001
wait dialog 103
screenshot audit-result-$lang
# Export through the file dialog; the assistant confirms with a message.
file "$export_file"
answer IDOK
click 1027
click 1026
wait dialog 102
click 1013
STEPS
  case $lang in de) locale=de_DE.UTF-8 ;; en) locale=en_GB.UTF-8 ;; *) locale=C.UTF-8 ;; esac
  echo
  echo "UI script (LANG=$locale, the windows in German): evaluate, answer the message, export"
  if LANG=$locale LC_ALL= TSL_UI_SCRIPT="$script" TSL_UI_TRANSCRIPT="$work/transcript-$lang.txt" \
    TSL_SCREENSHOT_DIR="$shots" "${run[@]}" "$TSL_BUILD/tslTools/tslAuditWizzard/tslAudit" x /USR y \
    >/dev/null 2>"$work/stderr-$lang.txt"; then
    echo "  (script ran to its end)"
  else
    echo "  the assistant ended with code $?:"
    sed 's/^/  /' "$work/stderr-$lang.txt"
  fi
  grep -E '^(message box|file dialog|  answered|FAIL)' "$work/transcript-$lang.txt" | sed 's/^/  /'
  if [ -s "$export_file" ]; then
    echo "  First lines of $export_file (cp1252, shown in UTF-8):"
    head -n 4 "$export_file" | iconv -f CP1252 -t UTF-8 | tr -d '\r' | sed 's/^/    /'
  fi
done
echo
echo "Screenshots of the assistant:"
ls "$shots"/audit-*.png | sed 's/^/  /'

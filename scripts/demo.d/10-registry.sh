# Demo: registry stand-in and tslreg
set -euo pipefail
reg=$TSL_BUILD/tools/tslreg/tslreg
key='HKLM\SOFTWARE\Zelvant Datentechnik\tessaline\tslProxy\Parameters'

run() {
  local shown="\$ tslreg" a
  for a in "$@"; do
    case $a in *[\ \\%]*) shown+=" '$a'" ;; *) shown+=" $a" ;; esac
  done
  echo "$shown"
  "$reg" "$@"
}

run add "$key" /v ServerName /d central.example.com /f
run add "$key" /v ServerPort /t REG_DWORD /d 4711 /f
run add "$key" /v LogPath /t REG_EXPAND_SZ /d '%ProgramData%\tessaline\log' /f
run add "$key" /v object /t REG_BINARY /d 0102a0ff /f
run add "$key\\locale" /v LID /t REG_DWORD /d 1031 /f
echo
# The 32-bit view names the same key.
run query 'HKLM\SOFTWARE\Wow6432Node\Zelvant Datentechnik\tessaline\tslProxy\Parameters' /s
echo
run query "$key" /v serverport
echo
run query "$key" /v Missing || echo "(exit code $?)"
echo
file=$TSL_ROOT/tslProxy.reg
run export "$key" "$file" /y
echo "--- $file"
cat "$file"

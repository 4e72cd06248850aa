#!/usr/bin/env bash
# Checks the manual pages of an installed tree: every program in P/bin, and every helper program
# that the suite starts itself from P/lib/tessaline, has one (section 1, or 8 for a service or
# a helper), each page names its program and section as its file does, and each renders
# with groff and man without a warning.
# usage: scripts/check-man.sh <prefix>
set -euo pipefail
prefix=${1:?usage: scripts/check-man.sh <prefix>}
man=$prefix/share/man
failed=0
fail() { echo "FAIL: $*"; failed=1; }

shopt -s nullglob
helpers=()
for file in "$prefix"/lib/tessaline/*; do
  case $file in *.so | *.so.* | *.cpl) continue ;; esac
  [ -f "$file" ] && [ -x "$file" ] && helpers+=("$file")
done
for program in "$prefix"/bin/* "${helpers[@]}"; do
  name=$(basename "$program")
  pages=("$man"/man1/"$name".1 "$man"/man8/"$name".8)
  found=0
  for p in "${pages[@]}"; do [ -f "$p" ] && found=1; done
  [ $found -eq 1 ] || fail "$name has no manual page (share/man/man1/$name.1 or man8/$name.8)"
done

count=0
for page in "$man"/man*/*; do
  count=$((count + 1))
  file=$(basename "$page")
  name=${file%.*} section=${file##*.}
  [ "$(basename "$(dirname "$page")")" = "man$section" ] || fail "$file lies in $(dirname "$page")"
  th=$(grep -m1 '^\.TH ' "$page" || true)
  read -r _ th_name th_section _ <<<"$th"
  [ "${th_name-}" = "${name^^}" ] && [ "${th_section-}" = "$section" ] ||
    fail "$file: its .TH line is \"$th\", expected \"${name^^} $section\""
  grep -A1 '^\.SH NAME' "$page" | grep -q "^$name \\\\- " || fail "$file: the NAME section does not start with \"$name \\-\""
  warnings=$(groff -ww -z -man "$page" 2>&1 || true)
  [ -z "$warnings" ] || { fail "$file: groff warns:"; sed 's/^/    /' <<<"$warnings"; }
  warnings=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || { fail "$file: man warns:"; sed 's/^/    /' <<<"$warnings"; }
done
[ $count -gt 0 ] || fail "no manual pages below $man"
[ $failed -eq 0 ] && echo "man: $count pages, one for every program in bin/ and helper in lib/tessaline/, none with a warning"
exit $failed

#!/usr/bin/env bash
# The checks of an installed tree's manual pages, page links and page examples, over sample
# prefixes: a sound prefix passes; a program, or a helper in lib/tessaline/, without a page, a
# page with a warning, a page whose .TH names another program, a link or a page name that
# resolves to nothing, a page the index lacks and an example that fails each fail and are named.
# The examples run in their order (trying.md before, programs.md, trying.md after), without the
# site blocks and the blocks not fenced as sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# sound <prefix>: two programs, a service and a tool, with their pages, and three pages.
sound() {
  local p=$1
  mkdir -p "$p/bin" "$p/share/man/man1" "$p/share/man/man8" "$p/share/doc/tessaline/docs"
  touch "$p/bin/tslA" "$p/bin/tslb"
  printf '.TH TSLA 8 2026-01-01 tessaline "tessaline suite"\n.SH NAME\ntslA \\- a service\n.SH DESCRIPTION\nText.\n' \
    >"$p/share/man/man8/tslA.8"
  printf '.TH TSLB 1 2026-01-01 tessaline "tessaline suite"\n.SH NAME\ntslb \\- a tool\n.SH SEE ALSO\n.BR tslA (8)\n' \
    >"$p/share/man/man1/tslb.1"
  printf '# Suite\nSee `docs/README.md` and [the programs](docs/programs.md#set-up).\n' >"$p/share/doc/tessaline/README.md"
  printf '# Pages\n| [programs.md](programs.md) | the programs |\n[up](../README.md), [web](https://example.org/x.md)\n' \
    >"$p/share/doc/tessaline/docs/README.md"
  printf '# Programs\nThe index: `README.md`; the suite: `docs/programs.md`.\n' >"$p/share/doc/tessaline/docs/programs.md"
  cat >>"$p/share/doc/tessaline/docs/programs.md" <<'PAGE'
```sh
# site: this site
exit 3
```
```
false
```
```sh
echo programs >>"$W/order"
```
PAGE
  cat >"$p/share/doc/tessaline/docs/trying.md" <<'PAGE'
```sh
# site: the try's
exit 4
```
```sh
echo before >>"$W/order"
[ -n "$P" ] && [ -n "$B" ] && [ -n "$PROXYPORT" ] && [ -n "$TSL_ROOT" ]
```
```sh
# after the set-up
[ "$(tr '\n' ' ' <"$W/order")" = "before programs " ]
```
PAGE
  echo '| [trying.md](trying.md) | trying |' >>"$p/share/doc/tessaline/docs/README.md"
}

# run <name> <check> <expected exit code> <text the output must hold> <change...>: a sound
# prefix changed by the shell text, then the check over it.
run() {
  local name=$1 check=$2 rc=$3 want=$4 change=$5
  local p="$work/$name" out code=0
  sound "$p"
  (cd "$p" && eval "$change")
  out=$("$here/../$check" "$p" 2>&1) || code=$?
  if [ "$code" -ne "$rc" ] || ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL $name: exit code $code (want $rc), output:"
    sed 's/^/  /' <<<"$out"
    fail=1
  else
    echo "ok   $name"
  fi
}

run man-sound check-man.sh 0 "2 pages, one for every program" ":"
run man-missing check-man.sh 1 "tslc has no manual page" "touch bin/tslc"
run man-helper-missing check-man.sh 1 "tslhelp has no manual page" \
  "mkdir -p lib/tessaline && touch lib/tessaline/tslhelp && chmod +x lib/tessaline/tslhelp"
run man-libraries-need-none check-man.sh 0 "2 pages, one for every program" \
  "mkdir -p lib/tessaline && touch lib/tessaline/libx.so lib/tessaline/tslRouter.cpl && chmod +x lib/tessaline/*"
run man-warning check-man.sh 1 "tslb.1: groff warns" "printf '.BR\n.xx\n' >>share/man/man1/tslb.1"
run man-other-name check-man.sh 1 "tslb.1: its .TH line" "sed -i 's/^.TH TSLB 1/.TH TSLC 1/' share/man/man1/tslb.1"
run man-wrong-section check-man.sh 1 "tslA.8 lies in" "mv share/man/man8/tslA.8 share/man/man1/"
run man-no-name check-man.sh 1 "tslb.1: the NAME section" "sed -i 's/^tslb /tslc /' share/man/man1/tslb.1"
run links-sound check-doc-links.sh 0 "4 installed pages" ":"
run links-broken check-doc-links.sh 1 "README.md: the link (docs/program.md)" \
  "sed -i 's|docs/programs.md#|docs/program.md#|' share/doc/tessaline/README.md"
run links-page-name check-doc-links.sh 1 "docs/programs.md: \`docs/proxy.md\` is no installed page" \
  "echo 'See \`docs/proxy.md\`.' >>share/doc/tessaline/docs/programs.md"
run links-unlisted check-doc-links.sh 1 "docs/README.md does not list extra.md" "touch share/doc/tessaline/docs/extra.md"
run links-no-index check-doc-links.sh 1 "docs/README.md is not installed" "rm share/doc/tessaline/docs/README.md"
run examples-sound check-doc-examples.sh 0 "3 blocks of trying.md and programs.md ran" ":"
run examples-failing check-doc-examples.sh 1 "the example at programs.md:10 stopped with exit code 1" \
  "sed -i 's|^echo programs.*|false|' share/doc/tessaline/docs/programs.md"
run examples-order check-doc-examples.sh 1 "the example at trying.md:9 stopped with exit code 1" \
  "sed -i 's|^echo programs.*|:|' share/doc/tessaline/docs/programs.md"
exit $fail

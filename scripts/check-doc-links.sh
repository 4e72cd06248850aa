#!/usr/bin/env bash
# Checks the pages of an installed tree (P/share/doc/tessaline): the README and the index are
# there, every page of docs/ is listed in the index, and every name of a page that a page gives
# resolves to an installed file: each relative link "[..](target)", and each page named in
# backticks (`x.md` next to the page, or `docs/x.md` from the top of the pages, as in the
# source tree).
# usage: scripts/check-doc-links.sh <prefix>
set -euo pipefail
prefix=${1:?usage: scripts/check-doc-links.sh <prefix>}
top=$prefix/share/doc/tessaline
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for f in README.md docs/README.md docs/programs.md; do
  [ -f "$top/$f" ] || fail "$f is not installed in $top"
done
[ $failed -eq 0 ] || exit 1

# resolves <page> <target>: the target relative to the page's folder, or to the top.
resolves() {
  local dir; dir=$(dirname "$1")
  [ -f "$dir/$2" ] || [ -f "$top/$2" ]
}

pages=0 links=0
while IFS= read -r -d '' page; do
  pages=$((pages + 1))
  rel=${page#"$top"/}
  # Links, without their #fragment; addresses with a scheme and bare fragments are not files.
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    links=$((links + 1))
    [ -f "$(dirname "$page")/$target" ] || fail "$rel: the link ($target) names no installed file"
  done < <(grep -oE '\]\([^)[:space:]]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z][a-z0-9+.-]*:' || true)
  # Pages named in backticks.
  while IFS= read -r name; do
    links=$((links + 1))
    resolves "$page" "$name" || fail "$rel: \`$name\` is no installed page"
  done < <(grep -oE '`[A-Za-z0-9_./-]+\.md`' "$page" | tr -d '`' | sort -u || true)
done < <(find "$top" -name '*.md' -print0)

# The index lists every page beside it.
for page in "$top"/docs/*.md; do
  name=$(basename "$page")
  [ "$name" = README.md ] && continue
  grep -qF "($name)" "$top/docs/README.md" || fail "docs/README.md does not list $name"
done

[ $failed -eq 0 ] && echo "doc links: $pages installed pages, $links links and page names, each resolves"
exit $failed

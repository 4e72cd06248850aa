#!/usr/bin/env bash
# Fails when a page of docs/ or the README names, in backticks, a path, file or identifier that
# exists nowhere in the tree: a renamed class or a moved file leaves its old name in a page.
# A name passes when it is a tracked path (or the end of one; a program's name for its source),
# or when its text occurs in a tracked file outside the pages. Names a page mentions on purpose
# although the tree lacks them are listed in docs/names-outside-tree.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

allow=docs/names-outside-tree.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git ls-files >"$work/tracked"
# Everything the pages may name, read once: the text of every tracked file but the pages.
grep -v -e '^docs/' -e '^README.md$' "$work/tracked" | tr '\n' '\0' | xargs -0 grep -Ih '' >"$work/code" || true
grep -oE '[A-Za-z_][A-Za-z0-9_]*' "$work/code" | sort -u >"$work/words"

known_path() {
  local p=${1%/}
  grep -qxF -- "$p" "$work/tracked" || grep -qF -- "/$p" "$work/tracked" ||
    grep -q -e "^$p[./]" -e "/$p[./]" "$work/tracked" || grep -qF -- "$p" "$work/code" ||
    grep -qxF -- "${p##*/}" "$work/words"
}

failed=0
for page in README.md docs/*.md; do
  while IFS= read -r token; do
    name=${token:1:${#token}-2}
    name=${name%()}
    # Only single names: paths, file names and identifiers. Commands with arguments, formats,
    # numbers, placeholders and name prefixes ("WS_") are text, not names.
    [[ $name =~ ^[A-Za-z_][A-Za-z0-9_.:/~-]*$ && $name != *_ ]] || continue
    name=${name%%/.*}  # "File.h/.cpp" names the header and its source
    if [[ $name == */* || $name == *.* ]]; then
      [[ -f $allow ]] && grep -qxF -- "$name" "$allow" && continue
      known_path "$name" && continue
    else
      # Identifiers: a mix of cases, an underscore or a scope; plain words are prose.
      [[ ${#name} -ge 4 && ( $name =~ [a-z] && $name =~ [A-Z] || $name == *_* || $name == *::* ) ]] || continue
      [[ -f $allow ]] && grep -qxF -- "$name" "$allow" && continue
      grep -qxF -- "${name##*::}" "$work/words" && continue
    fi
    echo "$page: \`$name\` names nothing in the tree"
    failed=1
  done < <(grep -o '`[^`]*`' "$page" | sort -u)
done
[ $failed -eq 0 ] && echo "docs: every named path and identifier is in the tree"
exit $failed

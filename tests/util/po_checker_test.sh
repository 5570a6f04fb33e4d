#!/usr/bin/env bash
# scripts/po.sh against broken catalogs and sources: each case must fail the
# check that guards it, and the checkout's own catalogs must pass.
# Usage: po_checker_test.sh CHECKOUT
set -uo pipefail

src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect pass|fail NAME COMMAND...
  local want=$1 name=$2
  shift 2
  if "$@" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $name: expected $want, got $got" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

# A copy of what the checker reads: the marked sources, the scripts, po/.
copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$src/gui" "$src/installer" "$src/deployment" "$src/scripts" "$src/po" "$work/tree/"
}

check() { ROOT="$work/tree" bash "$work/tree/scripts/po.sh" check "$@"; }
extracted() { ROOT="$work/tree" bash "$work/tree/scripts/po.sh" extracted; }

copy
expect pass "the checkout's catalogs" check
expect pass "the checkout's template" extracted

# A translation taken out (untranslated).
copy
python3 - "$work/tree/po/de.po" <<'PY'
import sys
p = sys.argv[1]
s = open(p, encoding="utf-8").read()
s = s.replace('msgstr "Abbrechen"', 'msgstr ""', 1)
open(p, "w", encoding="utf-8").write(s)
PY
expect fail "an untranslated text" check po/de.po

# A translation marked fuzzy.
copy
sed -i '0,/^msgid "Cancel"/s//#, fuzzy\nmsgid "Cancel"/' "$work/tree/po/de.po"
expect fail "a fuzzy translation" check po/de.po

# A format whose conversion differs from the English one.
copy
sed -i 's/^msgstr "Anmeldung als %s"/msgstr "Anmeldung als %d"/' "$work/tree/po/de.po"
expect fail "a format with another conversion" check po/de.po

# A format that drops its argument.
copy
sed -i 's/^msgstr "Anmeldung als %s"/msgstr "Anmeldung"/' "$work/tree/po/de.po"
expect fail "a format without its argument" check po/de.po

# A text with named placeholders whose translation drops one or renames it.
for broken in 's/^msgstr "Anmeldung abgelehnt: {reason}"/msgstr "Anmeldung abgelehnt"/' \
              's/^msgstr "Anmeldung abgelehnt: {reason}"/msgstr "Anmeldung abgelehnt: {grund}"/'; do
  copy
  sed -i "$broken" "$work/tree/po/de.po"
  expect fail "a translation with other {placeholders}: $broken" check po/de.po
done

# Not a catalog at all.
copy
printf 'msgid "Cancel"\nmsgstr "Abbrechen\n' >"$work/tree/po/de.po"
expect fail "a malformed catalog" check po/de.po

# A text of the template the catalog lacks.
copy
python3 - "$work/tree/po/de.po" <<'PY'
import sys
p = sys.argv[1]
blocks = open(p, encoding="utf-8").read().split("\n\n")
blocks = [b for b in blocks if 'msgid "Cancel"' not in b]
open(p, "w", encoding="utf-8").write("\n\n".join(blocks))
PY
expect fail "a catalog without a text of the template" check po/de.po
# ... a text with a context, where the catalog still has the same English
# text without it.
copy
python3 - "$work/tree/po/de.po" <<'PY'
import sys
p = sys.argv[1]
blocks = open(p, encoding="utf-8").read().split("\n\n")
blocks = [b for b in blocks if 'msgctxt "computer"' not in b]
open(p, "w", encoding="utf-8").write("\n\n".join(blocks))
PY
expect fail "a catalog without a text's context entry" check po/de.po

# A new English text in the sources that the template does not hold.
copy
cat >>"$work/tree/gui/pages_remove.cpp" <<'CPP'

const char kNewText[] = N_("A text nobody has extracted yet.");
CPP
expect fail "a marked text missing from the template" extracted
# ... and one the template holds no longer.
copy
sed -i 's/N_("Please wait.")/"Please wait."/' "$work/tree/gui/uninstall_pages.cpp"
expect fail "a template text no source marks" extracted
# ... and a text whose context the source no longer gives.
copy
sed -i 's/NC_("computer", "Name:")/N_("Name:")/' "$work/tree/gui/registration_pages.cpp"
expect fail "a context no source gives" extracted

[ "$failures" -eq 0 ]

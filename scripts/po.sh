#!/usr/bin/env bash
# The message catalogs' tools (docs/TRANSLATIONS.md), run from the top of
# the checkout or with ROOT set to it:
#
#   po.sh pot [OUT]        extract the English texts of the sources into a
#                          template (default po/diroverizo-setup.pot)
#   po.sh update           pot, then merge it into every po/*.po (msgmerge)
#   po.sh check [PO...]    every catalog (default po/*.po) compiles with
#                          msgfmt --check and is complete: no untranslated
#                          and no fuzzy entry; prints msgfmt's statistics
#   po.sh extracted        the committed template holds exactly the msgids
#                          that a fresh extraction finds
set -euo pipefail

ROOT=${ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT"
POT=po/diroverizo-setup.pot

# The sources whose texts the user reads: the wizard and the unattended mode.
sources() {
  ls gui/*.cpp gui/*.h installer/unattended*.cpp installer/said.h | LC_ALL=C sort
}

# The marks util/catalog.h and gui/ui_text.h define.
XGETTEXT_FLAGS=(--from-code=UTF-8 --language=C++ --keyword= --keyword=N_
  --keyword=Translate:2 --keyword=FormatText:2 --flag=FormatText:2:c-format
  --keyword=Say:2 --flag=Say:2:c-format --keyword=UiFormat:1 --flag=UiFormat:1:c-format
  --add-comments=TRANSLATORS: --package-name=diroverizo-setup
  --msgid-bugs-address=support@diroverizo.example --no-wrap --sort-by-file)

extract() {
  # shellcheck disable=SC2046
  xgettext "${XGETTEXT_FLAGS[@]}" -o "$1" $(sources)
  # The sources are UTF-8; the creation date alone would change at each run.
  sed -i -e '/^"POT-Creation-Date:/d' -e 's/charset=CHARSET/charset=UTF-8/' "$1"
}

msgids() {
  msgcat --no-wrap --sort-output "$1" | msgattrib --no-wrap --no-obsolete |
    grep -E '^msgid ' | grep -v '^msgid ""$' || true
}

case "${1:-}" in
  pot)
    extract "${2:-$POT}"
    ;;
  update)
    "$0" pot
    for po in po/*.po; do
      msgmerge --quiet --update --backup=none --no-wrap "$po" "$POT"
    done
    ;;
  check)
    shift
    files=("$@")
    [ ${#files[@]} -gt 0 ] || files=(po/*.po)
    failed=0
    for po in "${files[@]}"; do
      stats=$(msgfmt --check --statistics -o /dev/null "$po" 2>&1) || {
        echo "$po: msgfmt --check failed:" >&2
        echo "$stats" >&2
        failed=1
        continue
      }
      echo "$po: $stats"
      if echo "$stats" | grep -Eq 'untranslated|fuzzy'; then
        echo "$po: incomplete (untranslated or fuzzy entries)" >&2
        failed=1
      fi
      if [ -f "$POT" ]; then
        missing=$(comm -23 <(msgids "$POT") <(msgids "$po"))
        if [ -n "$missing" ]; then
          echo "$po: lacks texts of $POT:" >&2
          echo "$missing" >&2
          failed=1
        fi
      fi
    done
    exit $failed
    ;;
  extracted)
    fresh=$(mktemp)
    trap 'rm -f "$fresh"' EXIT
    extract "$fresh"
    if ! diff <(msgids "$POT") <(msgids "$fresh"); then
      echo "$POT is not up to date with the sources: run make po-update" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: po.sh pot [OUT] | update | check [PO...] | extracted" >&2
    exit 2
    ;;
esac

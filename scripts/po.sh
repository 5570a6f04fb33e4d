#!/usr/bin/env bash
# The message catalogs' tools (docs/TRANSLATIONS.md), run from the top of
# the checkout or with ROOT set to it:
#
#   po.sh pot [OUT]        extract the English texts of the sources into a
#                          template (default po/diroverizo-setup.pot)
#   po.sh update           pot, then merge it into every po/*.po (msgmerge)
#   po.sh check [PO...]    every catalog (default po/*.po) compiles with
#                          msgfmt --check and is complete: no untranslated
#                          and no fuzzy entry, every {placeholder} of a text
#                          kept in its translation; prints msgfmt's statistics
#   po.sh extracted        the committed template holds exactly the msgids
#                          that a fresh extraction finds
set -euo pipefail

ROOT=${ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT"
POT=po/diroverizo-setup.pot

# The sources whose texts the user reads: the wizard, the unattended mode,
# and the download's texts that both show.
sources() {
  ls gui/*.cpp gui/*.h installer/unattended*.cpp installer/said.h \
    deployment/download_gauge.cpp | LC_ALL=C sort
}

# The marks util/catalog.h and gui/ui_text.h define.
XGETTEXT_FLAGS=(--from-code=UTF-8 --language=C++ --keyword= --keyword=N_ --keyword=NC_:1c,2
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

# The entries of a catalog whose translation has not the same set of named
# placeholders ("{reason}") as its English text: the program would show the
# English text in their place (util/catalog.h, TranslateNamed).
placeholders_differ() {
  python3 - "$1" <<'PY'
import ast, re, sys

def entries(path):
    msgid = msgstr = None
    field = None
    obsolete = False
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("#~"):
            obsolete = True
            continue
        if not line.strip():
            if msgid is not None and not obsolete:
                yield msgid, msgstr
            msgid = msgstr = field = None
            obsolete = False
            continue
        if line.startswith("msgid "):
            msgid, field = ast.literal_eval(line[6:]), "id"
        elif line.startswith("msgstr "):
            msgstr, field = ast.literal_eval(line[7:]), "str"
        elif line.startswith('"') and field == "id":
            msgid += ast.literal_eval(line)
        elif line.startswith('"') and field == "str":
            msgstr += ast.literal_eval(line)
    if msgid is not None and not obsolete:
        yield msgid, msgstr

names = lambda text: set(re.findall(r"\{[a-z_]+\}", text))
for msgid, msgstr in entries(sys.argv[1]):
    if msgid and msgstr and names(msgid) != names(msgstr):
        print("  %s\n  -> %s" % (msgid, msgstr))
PY
}

# The texts of a catalog, one a line: 'msgid "..."', preceded by its
# 'msgctxt "..." ' for a text with a context.
msgids() {
  msgcat --no-wrap --sort-output "$1" | msgattrib --no-wrap --no-obsolete |
    awk '/^msgctxt / { context = $0 " "; next }
         /^msgid / { if ($0 != "msgid \"\"" || context != "") print context $0; context = "" }' |
    LC_ALL=C sort || true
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
      differ=$(placeholders_differ "$po")
      if [ -n "$differ" ]; then
        echo "$po: translations whose {placeholders} differ from the English text's:" >&2
        echo "$differ" >&2
        failed=1
      fi
      if [ -f "$POT" ]; then
        missing=$(LC_ALL=C comm -23 <(msgids "$POT") <(msgids "$po"))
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

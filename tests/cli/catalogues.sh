#!/usr/bin/env bash
# Every translation of zelk's messages is complete and sound: the messages of the sources as
# they are now (not only those of po/zelk.pot) are all translated in every po/*.po, none fuzzy,
# and msgfmt --check accepts each (its formats match their originals).
#   catalogues.sh SOURCE_DIR
set -euo pipefail
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$src/src/cli"
xgettext --from-code=UTF-8 --language=C++ --keyword=tr --keyword=trn:1,2 --keyword=ZELK_N_ \
  --keyword=ZELK_USAGE_ --flag=format:1:c-format --flag=ZELK_N_:1:c-format \
  --flag=ZELK_USAGE_:1:no-c-format -o "$work/zelk.pot" cli.cpp main.cpp l10n.h pwned.cpp \
  pwned_loader.cpp
status=0
for language in de it fr es pt; do
  po="$src/po/$language.po"
  msgmerge --quiet --no-fuzzy-matching -o "$work/$language.po" "$po" "$work/zelk.pot"
  if ! report=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$work/$language.po" 2>&1); then
    echo "$language: msgfmt refuses the catalogue: $report"
    status=1
    continue
  fi
  echo "$language: $report"
  if grep -q -e untranslated -e fuzzy <<<"$report"; then
    echo "$language: incomplete; run 'cmake --build BUILD --target zelk_pot' and translate"
    status=1
  fi
done
exit $status

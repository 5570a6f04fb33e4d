#!/bin/sh
# make-package.sh PROGRAM ZIP
#
# Builds the service package as the central server hands it out: a zip
# archive holding the service program, under the name ZEZiduzude, at its top
# level and nothing else. The archive is built beside ZIP and moved into
# place, so ZIP is either the previous package or the complete new one.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 PROGRAM ZIP" >&2
  exit 2
fi
program=$1
zip=$2
mkdir -p "$(dirname "$zip")"
dir=$(mktemp -d "$(dirname "$zip")/.service-package.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/ZEZiduzude"
chmod 755 "$dir/ZEZiduzude"
zip -q -j -X "$dir/package.zip" "$dir/ZEZiduzude"
mv -f "$dir/package.zip" "$zip"

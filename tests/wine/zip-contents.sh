#!/usr/bin/env bash
# The release ZIP of a cross tree holds the programs at its top, the README, LICENSE and the examples.
#   zip-contents.sh TREE ARCH VERSION
set -euo pipefail
cd "$1"
cpack -G ZIP >/dev/null
zip="vorn-$3-$2.zip"
listing=$(cmake -E tar tf "$zip")
status=0
for entry in vorn.exe vorn-promgen.exe README.md LICENSE examples/demo.txt examples/make-bitstream.sh; do
  grep -qx "vorn-$3-$2/$entry" <<<"$listing" || { echo "$zip lacks $entry"; status=1; }
done
[ $status -eq 0 ] && echo "$zip: $(wc -l <<<"$listing") entries, the programs, README.md, LICENSE and the examples"
exit $status

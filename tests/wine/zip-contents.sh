#!/usr/bin/env bash
# The release ZIP of a cross tree holds exactly the three programs at its top (no test
# program slips in, none is left out), the README with the documents it links to, LICENSE
# and the examples.
#   zip-contents.sh TREE ARCH VERSION
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
cd "$1"
cpack -G ZIP >/dev/null
zip="vorn-$3-$2.zip"
top="vorn-$3-$2"
listing=$(cmake -E tar tf "$zip")
status=0
exes=$(grep -i '\.exe$' <<<"$listing" | sort | tr '\n' ' ' || true)
want="$top/vorn-la2vcd.exe $top/vorn-promgen.exe $top/vorn-trace.exe $top/vorn.exe "
if [ "$exes" != "$want" ]; then
  echo "$zip: programs '$exes', expected '$want'"
  status=1
fi
for entry in README.md LICENSE docs/windows.md docs/running.md examples/demo.txt share/vorn/vorn-problem-matcher.json \
  share/vorn/vim/compiler/vorn.vim; do
  grep -qx "$top/$entry" <<<"$listing" || { echo "$zip lacks $entry"; status=1; }
done
# Every document the README links to is there.
for doc in $(grep -o '](docs/[a-z0-9-]*\.md' "$src/README.md" | sed 's/^](//' | sort -u); do
  grep -qx "$top/$doc" <<<"$listing" || { echo "$zip lacks $doc, which the README links to"; status=1; }
done
[ $status -eq 0 ] && echo "$zip: $(wc -l <<<"$listing") entries, the four programs, README.md, docs/, LICENSE and the examples"
exit $status

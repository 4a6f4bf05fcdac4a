#!/usr/bin/env bash
# On a console, the Windows build shows the messages' ś and ć whatever the console's code page:
# vorn.exe runs in a Wine console (a pseudo-terminal, set by `script`) switched to code page
# 852, where the Windows-1250 bytes of ś and ć would show as other letters. Wine's console
# passes what the program wrote to the terminal as UTF-8, so the right letters arrive as
# their UTF-8 bytes; the same run into a pipe writes the Windows-1250 bytes as they are.
#   console-codepage.sh LOADER TREE
set -euo pipefail
loader=$1
tree=$2
export WINEDEBUG=-all LC_ALL=C.UTF-8
dir=$(mktemp -d /tmp/vorn-codepage-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf 'la_baseadr 80_0000\n' > script.txt
exe=$(printf '%s' "Z:$tree/vorn.exe" | tr / '\\')
console=$(timeout 60 script -q -e -c "$loader cmd /c 'chcp 852 >nul & $exe --batch --port model:xsv300,la-memwidth=17 script.txt'" /dev/null </dev/null || true)
piped=$("$loader" "$tree/vorn.exe" --batch --port model:xsv300,la-memwidth=17 script.txt </dev/null 2>/dev/null || true)

status=0
want='Zla szerokość magistrali adresowej'
if ! grep -aqF "$want" <<<"$console"; then
  echo "console: '$want' not shown; got:"; printf '%s\n' "$console" | od -c | head -20
  status=1
fi
if ! grep -aqF "$(printf 'Zla szeroko\x9c\xe6 magistrali')" <<<"$piped"; then
  echo "pipe: the Windows-1250 bytes 9C E6 not written; got:"; printf '%s\n' "$piped" | od -c | head -20
  status=1
fi
[ $status -eq 0 ] && echo "console shows ś and ć under code page 852; the pipe gets the Windows-1250 bytes"
exit $status

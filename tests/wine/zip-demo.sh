#!/usr/bin/env bash
# The demo from the release ZIP as a Windows user runs it: the ZIP unpacked into a folder with
# blanks, the command of docs/windows.md typed in cmd in the unpacked folder, no sh anywhere
# on the path and no VORN_PROMGEN; it runs to its end and leaves its download file. Every exe
# of the ZIP starts from there too.
#   zip-demo.sh LOADER TREE ARCH VERSION
set -euo pipefail
loader=$1
tree=$2
arch=$3
version=$4
export WINEDEBUG=-all
work=$(mktemp -d "/tmp/vorn zip demo XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$tree" && cpack -G ZIP -B "$work/pack" >/dev/null)
mkdir -p "$work/Moje programy"
(cd "$work/Moje programy" && cmake -E tar xf "$work/pack/vorn-$version-$arch.zip")
top="$work/Moje programy/vorn-$version-$arch"
# A path with no sh in it (nor anything else), and Wine's own Windows path only.
empty="$work/empty"
mkdir -p "$empty"
win() { (cd "$top" && env -u VORN_PROMGEN -u WINEPATH PATH="$empty" "$loader" "$@" </dev/null 2>&1 | tr -d '\r'); }

status=0
for exe in vorn vorn-promgen vorn-la2vcd vorn-trace; do
  out=$(win "$exe.exe" --version || true)
  if ! grep -q "^$exe " <<<"$out"; then
    echo "$exe.exe --version from the unpacked ZIP printed: $out"
    status=1
  fi
done

# Wine itself finds no sh either: the demo cannot have used one.
if win cmd /c 'sh -c "echo shell"' | grep -q '^shell$'; then
  echo "a shell is reachable from Wine here; the test proves nothing"
  status=1
fi

log=$(win cmd /c 'vorn.exe --port model:xsv300 examples\demo.txt & echo exit %ERRORLEVEL%' || true)
if ! grep -q '^=== demo done ===$' <<<"$log" || ! grep -q '^exit 0$' <<<"$log"; then
  echo "the demo did not run to its end:"
  printf '%s\n' "$log" | tail -n 20
  status=1
fi
for line in $'\trun vorn-promgen --sample demo.bit' $'\trun vorn-promgen -u 0 demo.bit -p hex -s 2048 -w' \
            'Uklad zaprogramowany poprawnie plikiem: demo.cfg'; do
  grep -qxF "$line" <<<"$log" || { echo "the demo's log lacks: $line"; status=1; }
done
[ -f "$top/demo.cfg" ] && [ ! -e "$top/demo.bit" ] || { echo "no demo.cfg, or demo.bit left, in the unpacked folder"; status=1; }
[ $status -eq 0 ] && echo "$arch: the demo ran from the ZIP unpacked in '$top' with no sh, and every exe starts there"
exit $status

#!/usr/bin/env bash
# The Debian package as cpack builds it: its control fields (library dependencies found,
# GHDL only recommended, the version of its changelog), its contents, lintian finding no
# error in it, and the unpacked package run: the program and its man page.
# Usage: package_test.sh BUILD_DIR CPACK VERSION
set -u
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh" package "$@"
CPACK=$TOOL

for tool in dpkg-shlibdeps dpkg-parsechangelog file lintian man; do
  if ! command -v "$tool" > /dev/null; then
    echo "FAIL: $tool is not installed (tools/install-deps test)"
    exit 1
  fi
done
if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$TMP/out" > "$TMP/cpack.log" 2>&1; then
  echo "FAIL cpack: $(tail -n 8 "$TMP/cpack.log")"
  exit 1
fi
debs=("$TMP"/out/vorn_"$VERSION"-*_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "FAIL: no single vorn_${VERSION}-REVISION_*.deb: $(ls "$TMP/out")"
  exit 1
fi
deb=${debs[0]}
pass "cpack made $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
recommends=$(field Recommends)
# The package's version is its changelog's: this release and the packaging's revision.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vorn/changelog.Debian.gz 2> /dev/null | zcat > "$TMP/changelog" 2> /dev/null
logged=$(dpkg-parsechangelog -l "$TMP/changelog" -S Version 2> /dev/null)
if [[ $(field Package) != vorn || $(field Version) != "$VERSION"-* || $(field Version) != "$logged" ||
      -z $(field Maintainer) ]]; then
  fail "control fields" "Package '$(field Package)', Version '$(field Version)' (changelog '$logged'), Maintainer '$(field Maintainer)'"
elif [[ $depends != *libc6* || $depends == *ghdl* ]]; then
  fail "control fields" "Depends: '$depends'"
elif [[ $recommends != ghdl ]]; then
  fail "control fields" "Recommends: '$recommends'"
else
  pass "control fields (Depends: $depends; Recommends: $recommends)"
fi

listing=$(dpkg-deb -c "$deb")
missing=""
for f in ./usr/bin/vorn ./usr/bin/vorn-promgen ./usr/share/man/man1/vorn.1.gz ./usr/share/man/man1/vorn-promgen.1.gz \
  ./usr/share/man/man1/vorn-la2vcd.1.gz ./usr/share/man/man1/vorn-trace.1.gz ./usr/share/man/man1/vorn-sim.1.gz ./usr/share/man/man5/vorn-script.5.gz \
  ./usr/share/bash-completion/completions/vorn \
  ./usr/share/vorn/hdl/run-sim ./usr/share/vorn/hdl/vorn_tb.vhd ./usr/share/vorn/examples/demo.txt \
  ./usr/share/vorn/vorn-problem-matcher.json ./usr/share/vorn/vim/compiler/vorn.vim \
  ./usr/share/doc/vorn/README.md ./usr/share/doc/vorn/copyright ./usr/share/doc/vorn/changelog.Debian.gz; do
  grep -qE " $f\$" <<< "$listing" || missing+=" $f"
done
if [[ -n $missing ]]; then
  fail "contents" "missing:$missing"
elif ! grep -qE '^lrwxrwxrwx .* \./usr/bin/vorn-sim -> \.\./share/vorn/hdl/run-sim$' <<< "$listing"; then
  fail "contents" "no relative link vorn-sim on PATH: $(grep vorn-sim <<< "$listing")"
elif ! grep -qE '^-rwxr-xr-x .* \./usr/share/vorn/hdl/run-sim$' <<< "$listing"; then
  fail "contents" "run-sim is not executable: $(grep run-sim <<< "$listing")"
elif grep -qE ' \./(usr/local|tmp|home|root|work)' <<< "$listing"; then
  fail "contents" "files outside /usr: $(grep -E ' \./(usr/local|tmp|home|root|work)' <<< "$listing")"
else
  pass "contents"
fi

dpkg-deb -x "$deb" "$TMP/x"
# Every shared library a packaged program loads comes from a package that Depends names.
uncovered=""
for program in "$TMP"/x/usr/bin/*; do
  [[ $(head -c 4 "$program") == $'\x7fELF' ]] || continue  # vorn-sim is a script
  for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
    owner=$(dpkg -S "*/$lib" 2> /dev/null | head -n 1 | cut -d: -f1)
    if [[ -z $owner || ! " ${depends//,/ } " =~ " $owner " ]]; then uncovered+=" $(basename "$program"):$lib(${owner:-?})"; fi
  done
done
if [[ -n $uncovered ]]; then
  fail "library dependencies" "not in Depends '$depends':$uncovered"
else
  pass "library dependencies"
fi
got=$("$TMP/x/usr/bin/vorn" --version 2>&1 | head -n 1)
if [[ $got == "vorn $VERSION" ]]; then pass "unpacked vorn --version"; else fail "unpacked vorn --version" "'$got'"; fi
# man finds the compressed page where the package puts it.
while read -r section name summary; do
  page=$(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 MANPATH="$TMP/x/usr/share/man" MANWIDTH=100 man "$section" "$name" 2>&1 |
    sed 's/\x08.//g')
  if grep -q '^NAME' <<< "$page" && grep -qE "^ +$name +- +${summary// / +}" <<< "$page"; then
    pass "man $section $name from the unpacked package"
  else
    fail "man $section $name from the unpacked package" "$(head -n 5 <<< "$page")"
  fi
done << 'PAGES'
1 vorn run scripts of commands
5 vorn-script the script language
1 vorn-promgen make the PROM hex file
1 vorn-la2vcd turn a logic-analyzer capture
1 vorn-trace show port recordings
1 vorn-sim play vorn's test vectors
PAGES

# lintian: no error (its warnings are shown; initial-upload-closes-no-bugs, for instance,
# concerns uploads to Debian's archive).
lintian --no-tag-display-limit "$deb" > "$TMP/lintian.log" 2> "$TMP/lintian.err"
rc=$?
errors=$(grep -E '^E: ' "$TMP/lintian.log")
if ((rc != 0)) || [[ -n $errors ]]; then
  fail "lintian" "exit $rc: ${errors:-$(tail -n 5 "$TMP/lintian.err")}"
else
  pass "lintian finds no error ($(grep -cE '^W: ' "$TMP/lintian.log") warnings: $(grep -E '^W: ' "$TMP/lintian.log" | awk '{print $3}' | tr '\n' ' '))"
fi

end_checks

#!/usr/bin/env bash
# `cmake --install` into a staging root, then everything used from there as a user would:
# the programs and their versions, the man pages, a model run of the installed example, and
# the installed run-sim closing the simulation loop with GHDL.
# Usage: install_test.sh BUILD_DIR CMAKE VERSION
set -u
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh" install "$@"
CMAKE=$TOOL
SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ROOT=$TMP/root
PREFIX=$ROOT/usr
# The installed programs alone on the PATH, with the system's tools behind them.
installed() { env -i HOME="$TMP" LANG=C.UTF-8 PATH="$PREFIX/bin:/usr/bin:/bin" "$@"; }

if ! DESTDIR=$ROOT "$CMAKE" --install "$BUILD" --prefix /usr > "$TMP/install.log" 2>&1; then
  echo "FAIL cmake --install: $(tail -n 5 "$TMP/install.log")"
  exit 1
fi

# --- The installed files -------------------------------------------------------------------
want=(bin/vorn bin/vorn-promgen bin/vorn-la2vcd share/man/man1/vorn.1.gz share/man/man1/vorn-promgen.1.gz
  share/man/man1/vorn-la2vcd.1.gz share/vorn/hdl/run-sim share/vorn/hdl/live-sim.sh share/vorn/hdl/vorn_tb.vhd share/vorn/hdl/vorn_vectors_pkg.vhd
  share/vorn/hdl/example_design.vhd share/vorn/hdl/README.md share/vorn/examples/demo.txt
  share/vorn/examples/make-bitstream.sh share/doc/vorn/README.md share/doc/vorn/docs/script-language.md share/doc/vorn/copyright
  share/doc/vorn/changelog.Debian.gz)
missing=""
for f in "${want[@]}"; do [[ -f $PREFIX/$f ]] || missing+=" $f"; done
if [[ -n $missing ]]; then
  fail "installed files" "missing:$missing"
elif [[ ! -x $PREFIX/bin/vorn || ! -x $PREFIX/bin/vorn-promgen || ! -x $PREFIX/share/vorn/hdl/run-sim ||
        ! -x $PREFIX/share/vorn/examples/make-bitstream.sh ]]; then
  fail "installed files" "vorn, vorn-promgen, run-sim and make-bitstream.sh must be executable"
elif [[ -n $(find "$PREFIX/share/man" -type f ! -name '*.gz') ]]; then
  fail "installed files" "man pages not compressed: $(find "$PREFIX/share/man" -type f ! -name '*.gz')"
else
  pass "installed files"
fi

# --- Compressed as Debian wants: gzip -9n, so no name and no time stamp in the header --------
# The header: 1f 8b, deflate (08), no flags (no file name), time 0, extra flags 02 (-9).
for gz in "$PREFIX"/share/man/man1/*.gz "$PREFIX/share/doc/vorn/changelog.Debian.gz"; do
  header=$(od -An -tx1 -N9 "$gz" | tr -d ' \n')
  if ! gzip -t "$gz" 2> /dev/null; then
    fail "gzip -9n ${gz#"$PREFIX"/}" "not a whole gzip file"
  elif [[ $header != 1f8b08000000000002 ]]; then
    fail "gzip -9n ${gz#"$PREFIX"/}" "header $header, expected 1f8b08000000000002"
  else
    pass "gzip -9n ${gz#"$PREFIX"/}"
  fi
done

# --- The changelog's entry is this version's, the copyright file names the holders --------
entry=$(zcat "$PREFIX/share/doc/vorn/changelog.Debian.gz" | head -n 1)
if [[ $entry != "vorn ($VERSION-"*") unstable; urgency=medium" ]]; then
  fail "changelog.Debian" "first line '$entry', expected vorn ($VERSION-REVISION) ..."
else
  pass "changelog.Debian ($entry)"
fi
# The copyright file grants the tree's licence: MIT, which Debian names Expat, with the text of
# the LICENSE file at the top of the source.
copyright=$PREFIX/share/doc/vorn/copyright
licence_text=$(sed -n '/^Permission is hereby granted/,$p' "$SOURCE/LICENSE" | sed '/^$/d')
granted=$(awk 'prev == "License: Expat" && /^ / { on = 1 } on && !/^ / { on = 0 } on { print } { prev = $0 }' "$copyright" |
  sed 's/^ //; /^\.$/d')
if ! grep -q '^Copyright: 2027 the vorn developers$' "$copyright" || ! grep -qx 'License: Expat' "$copyright"; then
  fail "copyright" "no Copyright or License: Expat field: $(cat "$copyright")"
elif [[ -z $licence_text || $granted != "$licence_text" ]]; then
  fail "copyright" "the Expat text differs from LICENSE: $(diff <(echo "$licence_text") <(echo "$granted") | head -n 5)"
else
  pass "copyright (MIT, as LICENSE)"
fi

# Every installed program (vorn, vorn-promgen and the tools beside them) has its version and
# its man page.
programs=$(ls "$PREFIX/bin")

# --- Versions ------------------------------------------------------------------------------
# The GNU form: name and version, copyright, licence, no warranty; --help ends with where to
# report bugs.
for p in $programs; do
  got=$(installed "$p" --version 2>&1)
  mapfile -t lines <<< "$got"
  if [[ ${lines[0]} != "$p $VERSION" || ${lines[1]} != "Copyright (C) "[0-9]*" the vorn developers" ||
        ${lines[2]} != "License MIT"* || $got != *"NO WARRANTY"* ]]; then
    fail "$p --version" "'$got'"
  else
    pass "$p --version"
  fi
  last=$(installed "$p" --help 2>&1 | tail -n 1)
  if [[ $last == "Report bugs to: "?* ]]; then pass "$p --help: $last"; else fail "$p --help" "last line '$last'"; fi
done

# --- Man pages: clean roff, and every option of --help in the page -------------------------
for p in $programs; do
  page=$PREFIX/share/man/man1/$p.1.gz
  if [[ ! -f $page ]]; then
    fail "man page $p" "no $page"
    continue
  fi
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z -k 2>&1)
  rendered=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -k -P-c 2> /dev/null | sed 's/\x08.//g')
  options=$(installed "$p" --help | grep -oE -- '(^|[ ,|])--?[a-z][a-z-]*' | sed 's/^[ ,|]//' | sort -u)
  absent=""
  for o in $options; do grep -qF -- "$o" <<< "$rendered" || absent+=" $o"; done
  if ! command -v groff > /dev/null; then
    fail "man page $p" "groff is not installed (tools/install-deps test)"
  elif [[ -n $warnings ]]; then
    fail "man page $p" "groff warns: $warnings"
  elif [[ -z $options || -n $absent ]]; then
    fail "man page $p" "options of --help not in the page:${absent:- (none found in --help)}"
  elif ! grep -q "^NAME" <<< "$rendered" || ! grep -q "^SYNOPSIS" <<< "$rendered"; then
    fail "man page $p" "no NAME or SYNOPSIS section"
  else
    pass "man page $p"
  fi
done
# vorn(1) carries the reference documents, and not the README's sections about building it.
rendered=$(zcat "$PREFIX/share/man/man1/vorn.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -k -P-c 2> /dev/null | sed 's/\x08.//g')
sections=$(grep -E '^[A-Z]' <<< "$rendered" | tr '\n' '|')
if [[ $sections != *"|THE SCRIPT LANGUAGE|"* || $sections != *"|QUICK REFERENCE|"* ||
      $sections != *"|THE BOARD MODEL: TRYING SCRIPTS WITHOUT A BOARD|"* ]]; then
  fail "vorn(1) sections" "reference sections missing: $sections"
elif [[ $sections == *"TWO COMMANDS"* || $sections == *"GETTING THE SOURCE"* ]]; then
  fail "vorn(1) sections" "build sections of the README in the page: $sections"
else
  pass "vorn(1) sections"
fi

# --- The installed example on the board model ----------------------------------------------
cp -r "$PREFIX/share/vorn/examples" "$TMP/demo"
(cd "$TMP/demo" && installed VORN_PROMGEN=vorn-promgen vorn --port model:xsv300 demo.txt < /dev/null > demo.log 2>&1)
rc=$?
if ((rc != 0)); then
  fail "installed demo" "exit $rc: $(tail -n 5 "$TMP/demo/demo.log")"
elif ! grep -q "=== demo done ===" "$TMP/demo/demo.log" || [[ ! -f $TMP/demo/demo.cfg ]]; then
  fail "installed demo" "did not run to its end or made no demo.cfg: $(tail -n 5 "$TMP/demo/demo.log")"
else
  pass "installed demo"
fi

# --- The installed run-sim closes the loop: record, simulate, replay ------------------------
mkdir "$TMP/sim"
printf 'vhdlsim\nreadbyte 1003\n' > "$TMP/sim/id.txt"
(
  cd "$TMP/sim" || exit 2
  installed vorn id.txt < /dev/null > run1.log 2>&1 &&
    installed "$PREFIX/share/vorn/hdl/run-sim" > sim.log 2>&1 &&
    installed vorn id.txt < /dev/null > run2.log 2>&1
)
rc=$?
if ((rc != 0)); then
  fail "installed run-sim" "exit $rc: $(tail -n 3 "$TMP"/sim/*.log)"
elif ! grep -q "data= 03=" "$TMP/sim/run1.log" || ! grep -q "data= A5=" "$TMP/sim/run2.log"; then
  fail "installed run-sim" "the ID register did not come back as A5: $(cat "$TMP/sim/run2.log")"
else
  pass "installed run-sim"
fi

end_checks

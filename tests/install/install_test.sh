#!/usr/bin/env bash
# `cmake --install` into a staging root, then everything used from there as a user would:
# the programs and their versions, the man pages, a model run of the installed example, and
# the installed run-sim closing the simulation loop with GHDL.
# Usage: install_test.sh BUILD_DIR CMAKE VERSION
set -u
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh" install "$@"
CMAKE=$TOOL
ROOT=$TMP/root
PREFIX=$ROOT/usr
# The installed programs alone on the PATH, with the system's tools behind them.
installed() { env -i HOME="$TMP" LANG=C.UTF-8 PATH="$PREFIX/bin:/usr/bin:/bin" "$@"; }

if ! DESTDIR=$ROOT "$CMAKE" --install "$BUILD" --prefix /usr > "$TMP/install.log" 2>&1; then
  echo "FAIL cmake --install: $(tail -n 5 "$TMP/install.log")"
  exit 1
fi

# --- The installed files -------------------------------------------------------------------
want=(bin/vorn bin/vorn-promgen bin/vorn-la2vcd share/man/man1/vorn.1 share/man/man1/vorn-promgen.1
  share/man/man1/vorn-la2vcd.1 share/vorn/hdl/run-sim share/vorn/hdl/live-sim.sh share/vorn/hdl/vorn_tb.vhd share/vorn/hdl/vorn_vectors_pkg.vhd
  share/vorn/hdl/example_design.vhd share/vorn/hdl/README.md share/vorn/examples/demo.txt
  share/vorn/examples/make-bitstream.sh share/doc/vorn/README.md)
missing=""
for f in "${want[@]}"; do [[ -f $PREFIX/$f ]] || missing+=" $f"; done
if [[ -n $missing ]]; then
  fail "installed files" "missing:$missing"
elif [[ ! -x $PREFIX/bin/vorn || ! -x $PREFIX/bin/vorn-promgen || ! -x $PREFIX/share/vorn/hdl/run-sim ]]; then
  fail "installed files" "vorn, vorn-promgen and run-sim must be executable"
else
  pass "installed files"
fi

# Every installed program (vorn, vorn-promgen and the tools beside them) has its version and
# its man page.
programs=$(ls "$PREFIX/bin")

# --- Versions ------------------------------------------------------------------------------
for p in $programs; do
  got=$(installed "$p" --version 2>&1)
  if [[ $got == "$p $VERSION" ]]; then pass "$p --version"; else fail "$p --version" "'$got'"; fi
done

# --- Man pages: clean roff, and every option of --help in the page -------------------------
for p in $programs; do
  page=$PREFIX/share/man/man1/$p.1
  if [[ ! -f $page ]]; then
    fail "man page $p" "no $page"
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z -k "$page" 2>&1)
  rendered=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -k -P-c "$page" 2> /dev/null | sed 's/\x08.//g')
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
# vorn(1) carries the README's reference sections, and not the ones about building it.
rendered=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -k -P-c "$PREFIX/share/man/man1/vorn.1" 2> /dev/null | sed 's/\x08.//g')
sections=$(grep -E '^[A-Z]' <<< "$rendered" | tr '\n' '|')
if [[ $sections != *"|THE SCRIPT LANGUAGE|"* || $sections != *"|THE BOARD MODEL: TRYING SCRIPTS WITHOUT A BOARD|"* ]]; then
  fail "vorn(1) sections" "reference sections of the README missing: $sections"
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

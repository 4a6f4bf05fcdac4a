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
want=(bin/vorn bin/vorn-promgen bin/vorn-la2vcd bin/vorn-trace bin/vorn-sim share/man/man1/vorn.1.gz share/man/man1/vorn-promgen.1.gz
  share/man/man1/vorn-la2vcd.1.gz share/man/man1/vorn-trace.1.gz share/man/man1/vorn-sim.1.gz share/man/man5/vorn-script.5.gz
  share/bash-completion/completions/vorn share/vorn/hdl/run-sim share/vorn/hdl/live-sim.sh share/vorn/hdl/vorn_tb.vhd share/vorn/hdl/vorn_vectors_pkg.vhd
  share/vorn/hdl/example_design.vhd share/vorn/hdl/README.md share/vorn/examples/demo.txt
  share/vorn/vorn-problem-matcher.json share/vorn/vim/compiler/vorn.vim
  share/doc/vorn/README.md share/doc/vorn/docs/script-language.md share/doc/vorn/copyright
  share/doc/vorn/changelog.Debian.gz)
missing=""
for f in "${want[@]}"; do [[ -f $PREFIX/$f ]] || missing+=" $f"; done
if [[ -n $missing ]]; then
  fail "installed files" "missing:$missing"
elif [[ ! -x $PREFIX/bin/vorn || ! -x $PREFIX/bin/vorn-promgen || ! -x $PREFIX/share/vorn/hdl/run-sim ]]; then
  fail "installed files" "vorn, vorn-promgen and run-sim must be executable"
elif [[ $(readlink "$PREFIX/bin/vorn-sim") != ../share/vorn/hdl/run-sim ]]; then
  fail "installed files" "bin/vorn-sim is not the relative link ../share/vorn/hdl/run-sim: $(ls -l "$PREFIX/bin/vorn-sim")"
elif [[ -n $(find "$PREFIX/share/man" -type f ! -name '*.gz') ]]; then
  fail "installed files" "man pages not compressed: $(find "$PREFIX/share/man" -type f ! -name '*.gz')"
else
  pass "installed files"
fi

# --- Compressed as Debian wants: gzip -9n, so no name and no time stamp in the header --------
# The header: 1f 8b, deflate (08), no flags (no file name), time 0, extra flags 02 (-9).
for gz in "$PREFIX"/share/man/man[15]/*.gz "$PREFIX/share/doc/vorn/changelog.Debian.gz"; do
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
  [[ $p == vorn-sim ]] && continue  # the VHDL side's script: no version of its own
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

# --- Man pages: clean roff, the usual sections, every option of --help in the page ---------
# man finds each page by its name in the installed tree, in its section.
render() { env -i PATH=/usr/bin:/bin LANG=C.UTF-8 MANPATH="$PREFIX/share/man" MANWIDTH=100 man "$@" 2> /dev/null | sed 's/\x08.//g'; }
declare -A usual=(
  [vorn]="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS ENVIRONMENT FILES EXAMPLES SEE_ALSO BUGS"
  [vorn-promgen]="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS FILES EXAMPLES SEE_ALSO BUGS"
  [vorn-la2vcd]="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS EXAMPLES SEE_ALSO BUGS"
  [vorn-trace]="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS EXAMPLES SEE_ALSO BUGS"
  [vorn-sim]="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS ENVIRONMENT FILES EXAMPLES SEE_ALSO BUGS"
  [vorn-script]="NAME DESCRIPTION QUICK_REFERENCE SEE_ALSO")
for p in $programs vorn-script; do
  section=1
  [[ $p == vorn-script ]] && section=5
  page=$PREFIX/share/man/man$section/$p.$section.gz
  if [[ ! -f $page ]]; then
    fail "man page $p($section)" "no $page"
    continue
  fi
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z -k 2>&1)
  rendered=$(render "$section" "$p")
  headings=$(grep -E '^[A-Z]' <<< "$rendered" | sed 1d | tr ' ' _)
  absent=""
  ordered=1
  last=0
  for s in ${usual[$p]:-NAME}; do
    at=$(grep -nxF -- "$s" <<< "$headings" | head -n 1 | cut -d: -f1)
    if [[ -z $at ]]; then absent+=" ${s//_/ }"; elif ((at < last)); then ordered=0; else last=$at; fi
  done
  options=""
  [[ $p != vorn-script ]] && options=$(installed "$p" --help | grep -oE -- '(^|[ ,|])--?[a-z][a-z-]*' | sed 's/^[ ,|]//' | sort -u)
  missing_options=""
  for o in $options; do grep -qF -- "$o" <<< "$rendered" || missing_options+=" $o"; done
  if ! command -v groff > /dev/null || ! command -v man > /dev/null; then
    fail "man page $p($section)" "groff or man is not installed (tools/install-deps test)"
  elif [[ -n $warnings ]]; then
    fail "man page $p($section)" "groff warns: $warnings"
  elif [[ -n $absent ]]; then
    fail "man page $p($section)" "sections missing:$absent (has: $(tr '\n' ' ' <<< "$headings"))"
  elif ((!ordered)); then
    fail "man page $p($section)" "sections out of the usual order: $(tr '\n' ' ' <<< "$headings")"
  elif [[ $p != vorn-script && ( -z $options || -n $missing_options ) ]]; then
    fail "man page $p($section)" "options of --help not in the page:${missing_options:- (none found in --help)}"
  elif grep -qE '@[A-Z_]+@' <<< "$rendered"; then
    fail "man page $p($section)" "a place left unnamed: $(grep -oE '@[A-Z_]+@' <<< "$rendered" | head -n 1)"
  else
    pass "man page $p($section): ${usual[$p]:-NAME}"
  fi
done
# The pages name the installed folders (of the prefix the build was configured with) and the
# address for bug reports.
rendered=$(render 1 vorn)
if [[ $rendered != *"/share/vorn/examples"* ]] || ! grep -qE 'Report +bugs +to +[^ ]+@' <<< "$rendered"; then
  fail "vorn(1) places" "no .../share/vorn/examples or bug address: $(grep -A3 '^FILES' <<< "$rendered")"
else
  pass "vorn(1) names the installed folders and where to report bugs"
fi

# --- bash completion: where bash-completion looks, loadable, in step with --help -----------
completion=$PREFIX/share/bash-completion/completions/vorn
# complete_words WORDS...: the candidates the completion offers for the command line WORDS
# (the last one being typed), one a line, after the shell's own word breaks.
complete_words() {
  env -i PATH=/usr/bin:/bin bash --norc --noprofile -c '
    source "$1" || exit 3
    shift
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _vorn
    printf "%s\n" "${COMPREPLY[@]}"' complete "$completion" "$@"
}
registered=$(env -i PATH=/usr/bin:/bin bash --norc --noprofile -c 'source "$1" && complete -p vorn' complete "$completion" 2>&1)
help_options=$(installed vorn --help | grep -oE -- '(^|[ ,|])--?[a-zA-Z][a-z-]*' | sed 's/^[ ,|]//' | sort -u)
offered_options=$(complete_words vorn - | sort -u)
# The model's fault words, as vorn lists them for a word it does not know.
known=$(installed vorn --port model:xsv300,no-such-word x.txt 2>&1 | sed -n 's/.*(znane: \(.*\)).*/\1/p' | tr -d ' ' |
  tr ',' '\n' | sed 's/=N$/=/' | sort)
offered_faults=$(complete_words vorn --port model:xsv300, | sed 's/^xsv300,//' | sort)
if [[ $registered != *"-F _vorn vorn"* ]]; then
  fail "bash completion" "not registered after sourcing: '$registered'"
elif [[ $offered_options != "$help_options" ]]; then
  fail "bash completion" "options differ from --help: $(diff <(echo "$help_options") <(echo "$offered_options") | grep '^[<>]' | tr '\n' ' ')"
elif [[ -z $known || $offered_faults != "$known" ]]; then
  fail "bash completion" "fault words differ from the model's: $(diff <(echo "$known") <(echo "$offered_faults") | grep '^[<>]' | tr '\n' ' ')"
else
  pass "bash completion: $(wc -l <<< "$offered_options") options, $(wc -l <<< "$known") fault words"
fi
# What the shell puts in place of the word being typed: the text after its last break at ':'
# or '='.
while IFS='|' read -r line expected; do
  # shellcheck disable=SC2086
  got=$(complete_words $line | tr '\n' ' ')
  if [[ ${got% } == "$expected" ]]; then pass "completion of '$line'"; else fail "completion of '$line'" "'${got% }', expected '$expected'"; fi
done << 'CASES'
vorn --ba|--batch
vorn --port mod|model:xsv300 model:xsv800 model:xsb
vorn --port model:xsb,done|xsb,done-never xsb,done-early=
vorn --port=model:xsv8|xsv800
vorn --la-vcd b|bus bits
vorn --la-vcd=bi|bits
vorn script.txt|
CASES

# --- The installed example on the board model ----------------------------------------------
cp -r "$PREFIX/share/vorn/examples" "$TMP/demo"
(cd "$TMP/demo" && installed vorn --port model:xsv300 demo.txt < /dev/null > demo.log 2>&1)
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
    installed vorn-sim > sim.log 2>&1 &&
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

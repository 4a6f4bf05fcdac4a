#!/usr/bin/env bash
# End-to-end tests of the GHDL simulation flow: vector files written here by hand are played
# by hdl/run-sim against the example design (and a design of the test's own), and vorn scripts
# in simulation mode go round the two-run loop vorn.tst -> simulation -> vorn.out -> vorn.
# Usage: run_hdl_tests.sh VORN_BINARY HDL_DIR
set -u

if (($# != 2)); then
  echo "usage: $0 VORN_BINARY HDL_DIR" >&2
  exit 2
fi
VORN=$(readlink -f "$1")
TESTS_DIR=$(dirname "$(readlink -f "$0")")
HDL=$(readlink -f "$2")
RUN_SIM=$HDL/run-sim
if [[ ! -x $VORN || ! -x $RUN_SIM ]]; then
  echo "$0: no vorn program at '$1' or no run-sim in '$2'" >&2
  exit 2
fi
if ! command -v ghdl > /dev/null; then
  echo "FAIL: ghdl is not on the PATH (tools/install-deps test installs it)"
  exit 1
fi

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vorn-hdl-tests.XXXXXX")
trap 'rm -rf -- "$TMP"' EXIT
WORK=$TMP/ghdl-work  # one GHDL work directory for all runs that pass --work
failures=0

pass() { echo "PASS $1"; }
fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}

# Writes the bytes given as hexadecimal words ("01 ff 0a") to stdout.
hexbytes() {
  local h
  for h in "$@"; do printf "\\x$h"; done
}

# The bytes of a file as one line of lower-case hexadecimal words.
dump() {
  od -An -v -tx1 "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}

# A fresh directory for one case; the case runs inside it.
enter_case() {
  CASE_DIR=$TMP/case-$1
  mkdir -p "$CASE_DIR"
  cd "$CASE_DIR" || exit 2
}

# run-sim in the current directory, bounded; output in sim.log, status in SIM_RC.
sim() {
  timeout 300 "$RUN_SIM" --work "$WORK" "$@" > sim.log 2>&1
  SIM_RC=$?
}

# vorn on a script in the current directory, bounded; output in the given log, status in VORN_RC.
vorn_run() {
  timeout 60 "$VORN" "$1" < /dev/null > "$2" 2>&1
  VORN_RC=$?
}

expect_sim_ok() {  # case name; true when the run ended with 0
  if ((SIM_RC != 0)); then
    fail "$1" "run-sim exit $SIM_RC, expected 0; log: $(tail -n 5 sim.log)"
    return 1
  fi
  return 0
}

# --- The VHDL analyses cleanly with GHDL's optional warnings turned into errors ---------
enter_case analysis
if out=$(ghdl -a --std=08 --workdir="$CASE_DIR" -Wbinding -Wunused -Wspecs -Wbody -Wlibrary -Werror \
  "$HDL/vorn_vectors_pkg.vhd" "$HDL/example_design.vhd" "$HDL/vorn_tb.vhd" 2>&1) && [[ -z $out ]]; then
  pass "analysis without warnings"
else
  fail "analysis without warnings" "$out"
fi

# --- Every byte value in address and data records, and in vorn.out ------------------------
# Pass 1 writes 255-v at the RAM cell chosen by address bytes v,v,v,v (offset v | (v&F)<<8,
# never the register window); pass 2 reads the cells back through addresses that agree only
# in their low 12 bits (v, (v&F)|20, 33, C4), so a wrong byte order would miss. Pass 3 writes
# 0..255 as one auto-incrementing block at F00, pass 4 reads it through the mirror at 2F00.
# A wait on one of the cells of pass 1, at an address made of 1A 0A 0D FF, must succeed at once.
enter_case all-bytes
{
  for ((v = 0; v < 256; v++)); do
    hexbytes 01 "$(printf %02x $v)" 01 "$(printf %02x $v)" 01 "$(printf %02x $v)" 01 "$(printf %02x $v)" \
      02 "$(printf %02x $((255 - v)))"
  done
  hexbytes 0b 01 1a 0a 0d ff ff
  for ((v = 0; v < 256; v++)); do
    hexbytes 01 "$(printf %02x $v)" 01 "$(printf %02x $(((v & 15) | 0x20)))" 01 33 01 c4 03
  done
  hexbytes 01 00 01 0f 01 00 01 00
  for ((v = 0; v < 256; v++)); do hexbytes 02 "$(printf %02x $v)"; done
  hexbytes 01 00 01 2f 01 00 01 00
  for ((v = 0; v < 256; v++)); do hexbytes 03; done
  hexbytes ff ff ff ff
} > vorn.tst
{
  for ((v = 0; v < 256; v++)); do hexbytes "$(printf %02x $((255 - v)))"; done
  for ((v = 0; v < 256; v++)); do hexbytes "$(printf %02x $v)"; done
} > expected.out
sim --max-polls 20
if expect_sim_ok "all byte values"; then
  if cmp -s vorn.out expected.out; then
    pass "all byte values"
  else
    fail "all byte values" "vorn.out differs from the expected 512 bytes: $(cmp vorn.out expected.out 2>&1)"
  fi
fi

# --- Registers of the example design and both senses of the wait record ------------------
# STATUS right after reset (not ready), a CTRL write before READY (ignored), wait READY,
# start a 32 us busy period, STATUS while busy, wait BUSY clear, STATUS, CTRL, ID.
enter_case registers
adr() { hexbytes 01 "$1" 01 "$2" 01 00 01 00; }
{
  adr 01 10; hexbytes 03
  adr 00 10; hexbytes 02 05
  adr 00 10; hexbytes 03
  hexbytes 0b 01 01 10 00 00 01
  adr 00 10; hexbytes 02 20
  adr 01 10; hexbytes 03
  hexbytes 0b 00 01 10 00 00 80
  adr 01 10; hexbytes 03 03 03  # STATUS, TIME, ID
  adr 00 10; hexbytes 03
  hexbytes ff ff ff ff
} > vorn.tst
sim
if expect_sim_ok "example registers and waits"; then
  got=$(dump vorn.out)
  if [[ $got == "00 00 81 41 00 a5 20" ]]; then
    pass "example registers and waits"
  else
    fail "example registers and waits" "vorn.out is '$got', expected '00 00 81 41 00 a5 20'"
  fi
fi

# --- A pause record is simulated time: TIME (ms since reset) before and after 0A 0A ------
enter_case pause
{
  adr 02 10; hexbytes 03 0a 0a
  adr 02 10; hexbytes 03 ff ff ff ff
} > vorn.tst
sim
if expect_sim_ok "pause record"; then
  read -r t1 t2 <<< "$(dump vorn.out)"
  elapsed=$((16#${t2:-0} - 16#${t1:-0}))
  if ((elapsed == 10 || elapsed == 11)); then
    pass "pause record"
  else
    fail "pause record" "TIME went from ${t1:-?} to ${t2:-?}, expected 10 or 11 ms later"
  fi
fi

# --- Vector files the testbench must refuse, and a wait that runs out ------------------------
# name | vector bytes | run-sim exit | text of the report | vorn.out afterwards ('*': not checked)
bad_cases=(
  "unknown code|01 05 01 00 01 00 01 00 02 77 01 05 01 00 01 00 01 00 03 07 03 ff ff ff ff|1|vorn.tst, bajt 13 [hex]: nieznany kod rekordu 7 [hex]|77"
  "truncated data record|01 00 01 00 01 00 01 00 02|1|vorn.tst, bajt 8 [hex]: rekord 2 urwany na koncu pliku (jest 1 z 2 bajtow)|"
  "truncated wait record|03 0b 01 02 10|1|vorn.tst, bajt 1 [hex]: rekord B urwany na koncu pliku (jest 4 z 7 bajtow)|00"
  "truncated end marker|03 ff ff ff|1|vorn.tst, bajt 1 [hex]: rekord FF urwany na koncu pliku (jest 3 z 4 bajtow)|00"
  "bad end marker|ff ff 00 ff|1|vorn.tst, bajt 0 [hex]: niepelny znacznik konca|"
  "bad wait value|0b 02 00 00 00 00 01 ff ff ff ff|1|vorn.tst, bajt 0 [hex]: rekord 0B z wartoscia oczekiwana 2 [hex]|"
  "no end marker|01 00 03 03|1|vorn.tst: brak znacznika konca FF FF FF FF, plik konczy sie na bajcie 4 [hex]|00 00"
  "empty file||1|vorn.tst: brak znacznika konca FF FF FF FF, plik konczy sie na bajcie 0 [hex]|"
  "wait timeout goes on|0b 01 00 00 00 00 00 01 03 01 10 01 00 01 00 03 ff ff ff ff|1|vorn.tst, bajt 0 [hex]: przekroczony czas oczekiwania na bit1, adres 0, maska 0, ostatnia dana 0, odczytow 50 (dec)|a5"
  "data after end marker|03 ff ff ff ff 01|0|vorn.tst, bajt 5 [hex]: dane za znacznikiem konca pominiete|00"
)
for row in "${bad_cases[@]}"; do
  IFS='|' read -r name bytes want_rc want_text want_out <<< "$row"
  enter_case "bad-${name// /-}"
  # shellcheck disable=SC2086  # the bytes are words on purpose
  hexbytes $bytes > vorn.tst
  sim --max-polls 50
  got_out=$( [[ -f vorn.out ]] && dump vorn.out)
  if ((SIM_RC == 124)); then
    fail "$name" "run-sim did not end within its time limit"
  elif ((SIM_RC != want_rc)); then
    fail "$name" "run-sim exit $SIM_RC, expected $want_rc; log: $(tail -n 4 sim.log)"
  elif ! grep -qF -- "$want_text" sim.log; then
    fail "$name" "no report '$want_text'; log: $(tail -n 4 sim.log)"
  elif [[ $want_out != "*" && $got_out != "$want_out" ]]; then
    fail "$name" "vorn.out is '$got_out', expected '$want_out'"
  else
    pass "$name"
  fi
done

# --- run-sim itself: default work dir, usage errors, another design --------------------------
enter_case default-work
hexbytes 03 ff ff ff ff > vorn.tst
mkdir tmp
TMPDIR=$CASE_DIR/tmp timeout 300 "$RUN_SIM" > ../default-work.log 2>&1
rc=$?
listing=$(ls -A . | tr '\n' ' ')
if ((rc != 0)); then
  fail "default work directory" "exit $rc; $(tail -n 4 ../default-work.log)"
elif [[ $listing != "tmp vorn.out vorn.tst " || -n $(ls -A tmp) ]]; then
  fail "default work directory" "left behind: '$listing' and in TMPDIR '$(ls -A tmp)'"
else
  pass "default work directory"
fi

usage_cases=(
  "missing vorn.tst|none|2|brak pliku vorn.tst w biezacym katalogu"
  "unknown option|--fast|2|nieznana opcja: --fast"
  "bad number|--max-polls x1|2|opcja --max-polls wymaga liczby dziesietnej"
  "bad entity name|--entity a-b|2|niedozwolona nazwa jednostki"
  "missing design file|--design nosuch.vhd|2|brak pliku projektu: nosuch.vhd"
  "design that does not analyse|--design broken.vhd --entity broken|3|blad analizy plikow VHDL"
  "entity that does not exist|--entity nosuch|3|nie mozna podlaczyc jednostki nosuch do testbenchu"
  "entity with other ports|--design otherports.vhd --entity otherports|3|nie mozna podlaczyc jednostki otherports"
)
for row in "${usage_cases[@]}"; do
  IFS='|' read -r name args want_rc want_text <<< "$row"
  enter_case "usage-${name// /-}"
  [[ $name == "missing vorn.tst" ]] || hexbytes ff ff ff ff > vorn.tst
  [[ $args == none ]] && args=""
  printf 'entity broken is\nend entity;\narchitecture a of broken is\nbegin\n  x <= ;\nend;\n' > broken.vhd
  printf 'library ieee;\nuse ieee.std_logic_1164.all;\nentity otherports is\n  port (clock : in std_logic);\nend entity;\narchitecture a of otherports is\nbegin\nend;\n' > otherports.vhd
  # shellcheck disable=SC2086
  sim $args
  if ((SIM_RC != want_rc)); then
    fail "run-sim $name" "exit $SIM_RC, expected $want_rc; log: $(tail -n 4 sim.log)"
  elif ! grep -qF -- "$want_text" sim.log; then
    fail "run-sim $name" "no message '$want_text'; log: $(tail -n 4 sim.log)"
  else
    pass "run-sim $name"
  fi
done

# A design of the user's own in place of the example: rdata answers combinationally with the
# low address byte XOR 5A, so it also shows the address counting up after each read and write.
enter_case own-design
cp "$TESTS_DIR/echo_board.vhd" echo_board.vhd
hexbytes 01 12 01 00 01 00 01 00 03 03 02 00 03 ff ff ff ff > vorn.tst
sim --design echo_board.vhd --entity echo_board --read-latency 2
if expect_sim_ok "own design"; then
  got=$(dump vorn.out)
  if [[ $got == "48 49 4f" ]]; then
    pass "own design"
  else
    fail "own design" "vorn.out is '$got', expected '48 49 4f'"
  fi
fi

# --- vorn scripts round the loop: record, simulate, replay ----------------------------------
# First run without vorn.out (reads yield 3), simulation, second run with the simulated data.
# The reads come in the same order on both runs, so the two vector files must be identical.
two_runs() {  # case name, script file
  vorn_run "$2" run1.log
  if ((VORN_RC != 0)); then
    fail "$1" "first vorn run exit $VORN_RC: $(tail -n 4 run1.log)"
    return 1
  fi
  if [[ -e vorn.out ]]; then
    fail "$1" "vorn.out exists before the simulation"
    return 1
  fi
  cp vorn.tst run1.tst
  sim
  expect_sim_ok "$1" || return 1
  vorn_run "$2" run2.log
  if ((VORN_RC != 0)); then
    fail "$1" "second vorn run exit $VORN_RC: $(tail -n 4 run2.log)"
    return 1
  fi
  if ! cmp -s run1.tst vorn.tst; then
    fail "$1" "the second run wrote other vectors than the first"
    return 1
  fi
  return 0
}

# Test: a block written to the example RAM reads back identical; a stat-pattern block too.
enter_case vorn-block
seed=12345
for ((i = 0; i < 4096; i++)); do
  seed=$(((seed * 1103515245 + 12345) & 0x7fffffff))
  printf "\\x$(printf %02x $(((seed >> 16) & 255)))"
done > data.bin
hexbytes 12 34 56 78 12 34 56 78 12 34 56 78 12 34 56 78 > patexp.bin
cat > block.txt <<'EOF'
vhdlsim
writeblock data.bin 0 FFF
readblock back.bin 0 FFF
filecomp data.bin back.bin
stat= 12345678
writeblock F00 F0F
readblock pat.bin F00 F0F
filecomp patexp.bin pat.bin
EOF
if two_runs "vorn block round trip" block.txt; then
  first=$(grep -c "Pliki identyczne" run1.log)
  second=$(grep -c "Pliki identyczne" run2.log)
  if ((first != 0)); then
    fail "vorn block round trip" "the first run already compared identical: $(grep -n Pliki run1.log)"
  elif ((second != 2)); then
    fail "vorn block round trip" "second run: $second of 2 comparisons identical: $(grep -n Pliki run2.log)"
  elif ! cmp -s data.bin back.bin; then
    fail "vorn block round trip" "back.bin differs from data.bin"
  else
    pass "vorn block round trip"
  fi
fi

# Test: waitbit on the example's registers, a sleep, and readbyte values steering jumps.
enter_case vorn-jumps
cp "$TESTS_DIR/waits_jumps.txt" jumps.txt
if two_runs "vorn waits, sleep and jumps" jumps.txt; then
  want1="STATUS NIEGOTOWE|ID ZLE|SLEEP ZA KROTKI"
  want2="STATUS GOTOWE|ID OK|SLEEP OK"
  got1=$(grep -E '^(STATUS|ID|SLEEP) ' run1.log | paste -sd '|')
  got2=$(grep -E '^(STATUS|ID|SLEEP) ' run2.log | paste -sd '|')
  if [[ $got1 != "$want1" ]]; then
    fail "vorn waits, sleep and jumps" "first run took '$got1', expected '$want1'"
  elif [[ $got2 != "$want2" ]]; then
    fail "vorn waits, sleep and jumps" "second run took '$got2', expected '$want2'; vorn.out: $(dump vorn.out)"
  else
    pass "vorn waits, sleep and jumps"
  fi
fi

if ((failures > 0)); then
  echo "$failures hdl test(s) failed"
  exit 1
fi
echo "all hdl tests passed"
exit 0

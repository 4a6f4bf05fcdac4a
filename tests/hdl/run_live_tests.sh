#!/usr/bin/env bash
# Live co-simulation and the simulation's waveforms: hdl/run-sim --live runs vorn and GHDL at
# the same time on named pipes, and must give in one run what the two-pass flow gives at its
# fixed point; big blocks flow both ways without a deadlock; a simulation that ends early or
# a signal to vorn ends the run cleanly, never in a hang. --vcd, --wave and --stop-time reach
# the simulation.
# Usage: run_live_tests.sh VORN_BINARY HDL_DIR [all|quick]   (quick: without the big blocks)
set -u

if (($# < 2 || $# > 3)); then
  echo "usage: $0 VORN_BINARY HDL_DIR [all|quick]" >&2
  exit 2
fi
SCOPE=${3:-all}
VORN=$(readlink -f "$1")
TESTS_DIR=$(dirname "$(readlink -f "$0")")
HDL=$(readlink -f "$2")
RUN_SIM=$HDL/run-sim
for tool in ghdl vcd2fst fst2vcd mkfifo tee; do
  if ! command -v "$tool" > /dev/null; then
    echo "FAIL: $tool is needed (tools/install-deps test)"
    exit 1
  fi
done

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vorn-live-tests.XXXXXX")
trap 'rm -rf -- "$TMP"' EXIT
WORK=$TMP/ghdl-work
failures=0
case_start=$SECONDS
pass() {
  echo "PASS $1 [$((SECONDS - case_start)) s]"
  case_start=$SECONDS
}
fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
  case_start=$SECONDS
}
enter_case() {
  CASE_DIR=$TMP/case-$1
  mkdir -p "$CASE_DIR"
  cd "$CASE_DIR" || exit 2
}
dump() { od -An -v -tx1 "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# The tests' own design (echo_board.vhd): rdata = low address byte XOR 5A; G_FAIL_AFTER reads
# make it fail, as a crashing model would.
cp "$TESTS_DIR/echo_board.vhd" "$TMP/echo_board.vhd"

# run-sim --live in the current directory, bounded: console in live.out, stderr in live.log.
live() {
  timeout 280 "$RUN_SIM" --work "$WORK" "$@" > live.out 2> live.log < /dev/null
  LIVE_RC=$?
}
# One two-pass step: vorn, then the simulation of what it recorded.
two_pass_step() {  # script
  timeout 60 "$VORN" "$1" > pass.out 2> pass.err < /dev/null
  PASS_RC=$?
  timeout 280 "$RUN_SIM" --work "$WORK" > sim.log 2>&1
  SIM_RC=$?
}

# --- Reads steer later reads: the live run equals the two-pass fixed point ------------------
# Each branch reads only when the read before it gave the simulated value, so the two-pass
# flow needs five runs before vorn.tst stops changing (the fifth repeats the fourth).
enter_case fixed-point
cat > chain.txt <<'SCRIPT'
vhdlsim
writebyte 100 42
writebyte 200 99
readbyte 100
go= 42 second
print PIERWSZY ZLE
goto end
:second
readbyte 200
go= 99 third
print DRUGI ZLE
goto end
:third
readbyte 1003
go= A5 ok
print TRZECI ZLE
goto end
:ok
readblock blk.bin 100 1FF
print WSZYSTKO OK
:end
SCRIPT
runs=0
previous=""
while ((runs < 8)); do
  two_pass_step chain.txt
  runs=$((runs + 1))
  current=$(dump vorn.tst)
  [[ $current == "$previous" ]] && break
  previous=$current
done
cp vorn.tst fixed.tst
cp vorn.out fixed.out
cp pass.out fixed.console
cp blk.bin fixed.blk
rm -f vorn.tst vorn.out blk.bin
live --live --keep kept -- "$VORN" chain.txt
if ((LIVE_RC != 0)); then
  fail "live run equals the two-pass fixed point" "run-sim exit $LIVE_RC: $(tail -n 4 live.log)"
elif ((runs != 5)); then
  fail "live run equals the two-pass fixed point" "the two-pass flow took $runs runs, expected 5"
elif ! grep -q "WSZYSTKO OK" live.out; then
  fail "live run equals the two-pass fixed point" "live console: $(tail -n 3 live.out)"
elif ! cmp -s live.out fixed.console; then
  fail "live run equals the two-pass fixed point" "console differs: $(diff live.out fixed.console | head -5)"
elif ! cmp -s kept/vorn.tst fixed.tst; then
  fail "live run equals the two-pass fixed point" "vector records differ: $(cmp kept/vorn.tst fixed.tst 2>&1)"
elif ! cmp -s kept/vorn.out fixed.out || ! cmp -s blk.bin fixed.blk; then
  fail "live run equals the two-pass fixed point" "responses or block differ"
elif [[ -e vorn.tst || -e vorn.out ]]; then
  fail "live run equals the two-pass fixed point" "the pipes were left behind"
else
  pass "live run equals the two-pass fixed point ($runs two-pass runs)"
fi

# --- waitbit and sleep against the example design, in one run -------------------------------
enter_case waits
# The script of the two-pass test of the same name: its second run is what one live run gives.
cp "$TESTS_DIR/waits_jumps.txt" waits.txt
live --live -- "$VORN" waits.txt
got=$(grep -E '^(STATUS|ID|SLEEP) ' live.out | paste -sd '|')
if ((LIVE_RC != 0)); then
  fail "waitbit and sleep live" "run-sim exit $LIVE_RC: $(tail -n 4 live.log)"
elif [[ $got != "STATUS GOTOWE|ID OK|SLEEP OK" ]]; then
  fail "waitbit and sleep live" "took '$got', expected 'STATUS GOTOWE|ID OK|SLEEP OK'"
else
  pass "waitbit and sleep live"
fi

# --- 8 MB read both ways through the pipes, and a 2 MB write read back -----------------------
# The requests fill vorn.tst while the answers fill vorn.out: no deadlock, every byte right.
if [[ $SCOPE == all ]]; then
enter_case big
head -c 2097152 /dev/urandom > w.bin
cat > big.txt <<'SCRIPT'
vhdlsim
writeblock w.bin 0 1F_FFFF
readblock r.bin 0 7F_FFFF
print KONIEC
SCRIPT
start=$(date +%s)
live --design "$TMP/echo_board.vhd" --entity echo_board --live -- "$VORN" big.txt
took=$(($(date +%s) - start))
# The echo design answers (address xor 5A): the bytes 5A 5B ... repeating every 256.
expect_sum=$(for ((i = 0; i < 256; i++)); do printf "\\x$(printf %02x $((i ^ 0x5A)))"; done | head -c 256 | md5sum)
if ((LIVE_RC != 0)); then
  fail "8 MB read and 2 MB write live" "run-sim exit $LIVE_RC after $took s: $(tail -n 4 live.log)"
elif [[ $(stat -c %s r.bin) != 8388608 ]] || ! grep -q KONIEC live.out; then
  fail "8 MB read and 2 MB write live" "r.bin has $(stat -c %s r.bin) bytes"
elif [[ $(head -c 256 r.bin | md5sum) != "$expect_sum" || $(tail -c 256 r.bin | md5sum) != "$expect_sum" ]]; then
  fail "8 MB read and 2 MB write live" "the answers are not the design's"
elif ! grep -q "rekordow 10485768, odczytow do vorn.out 8388608" live.log; then
  fail "8 MB read and 2 MB write live" "the simulation did not play every record: $(grep Koniec live.log)"
else
  pass "8 MB read and 2 MB write live ($took s)"
fi
fi

# --- A simulation that ends early: a clear message, exit 255, no hang ------------------------
# name | run-sim options | text vorn must print
early_cases=(
  "model failure|--design failing.vhd --entity echo_board --keep kept|Symulacja zakonczyla sie przed odpowiedzia na odczyt"
  "stop time|--stop-time 20us --keep kept|Symulacja zakonczyla sie przed"
)
for row in "${early_cases[@]}"; do
  IFS='|' read -r name options text <<< "$row"
  enter_case "early-${name// /-}"
  printf 'vhdlsim\n:again\nreadblock a.bin 0 FF\ngoto again\n' > forever.txt
  # The echo design failing at its 40th read (run-sim sets no generics of a design).
  sed 's/G_FAIL_AFTER : natural := 0/G_FAIL_AFTER : natural := 40/' "$TMP/echo_board.vhd" > failing.vhd
  # shellcheck disable=SC2086
  live $options --live -- "$VORN" forever.txt
  if ((LIVE_RC == 124)); then
    fail "simulation ends early: $name" "hung"
  elif ((LIVE_RC != 255)); then
    fail "simulation ends early: $name" "run-sim exit $LIVE_RC, expected vorn's 255; $(tail -n 3 live.log)"
  elif ! grep -qF "$text" live.out; then
    fail "simulation ends early: $name" "no message '$text': $(tail -n 3 live.out)"
  else
    pass "simulation ends early: $name"
  fi
done

# --- exit and an error end a live run like its normal end ------------------------------------
# name | script lines (\n between) | vorn's exit code. The records and the one end marker
# reach the simulation, which ends by itself with status 0.
end_cases=(
  "exit|vhdlsim\nreadbyte 1003\nexit\nreadbyte 1002|0"
  "error|vhdlsim\nreadbyte 1003\nnosuchcommand\nreadbyte 1002|255"
)
for row in "${end_cases[@]}"; do
  IFS='|' read -r name lines want_rc <<< "$row"
  enter_case "end-$name"
  printf "$lines\n" > end.txt
  live --keep kept --live -- "$VORN" end.txt
  got=$(dump kept/vorn.tst)
  want="01 03 01 10 01 00 01 00 03 ff ff ff ff"
  if ((LIVE_RC != want_rc)); then
    fail "live run ends at $name" "run-sim exit $LIVE_RC, expected $want_rc; $(tail -n 3 live.log)"
  elif [[ $got != "$want" || $(dump kept/vorn.out) != a5 ]]; then
    fail "live run ends at $name" "vectors '$got', answers '$(dump kept/vorn.out)'"
  elif ! grep -q "simulation finished .* with status 0" live.log; then
    fail "live run ends at $name" "the simulation did not end by itself: $(tail -n 3 live.log)"
  else
    pass "live run ends at $name"
  fi
done

# --- A signal in the middle of a live block ---------------------------------------------------
# vorn gets SIGTERM while it reads long blocks: it ends with 128 + 15, the vector stream ends
# with its end marker once, and the simulation plays what it got and ends by itself (status 0).
# The blocks never end (a loop), so the signal meets them however late it comes.
enter_case signal
printf 'vhdlsim\n:again\nreadblock a.bin 0 1F_FFFF\ngoto again\n' > long.txt
(
  "$RUN_SIM" --work "$WORK" --design "$TMP/echo_board.vhd" --entity echo_board --live --keep kept -- \
    bash -c 'echo $$ > vorn.pid; exec "$0" long.txt' "$VORN" > live.out 2> live.log < /dev/null
  echo $? > rc
) &
runner=$!
# Answers flowing: the simulation is well into the blocks. Both waits are for events; their
# bounds (two minutes) only end a run that hangs.
flowing=no
for ((i = 0; i < 1200; i++)); do
  [[ -s vorn.pid && $(stat -c %s kept/vorn.out 2> /dev/null || echo 0) -gt 50000 ]] && { flowing=yes; break; }
  sleep 0.1
done
[[ -s vorn.pid ]] && kill -TERM "$(cat vorn.pid)"
for ((i = 0; i < 1200; i++)); do
  kill -0 "$runner" 2> /dev/null || break
  sleep 0.1
done
if kill -0 "$runner" 2> /dev/null; then
  kill "$runner"
  fail "signal in the middle" "run-sim still running 120 s after the signal"
elif [[ $flowing != yes ]]; then
  fail "signal in the middle" "no answers flowed within 120 s: $(tail -n 3 live.log)"
else
  rc=$(cat rc)
  tail4=$(tail -c 4 kept/vorn.tst | od -An -tx1 | tr -d ' \n')
  markers=$(od -An -v -tx1 kept/vorn.tst | tr -s ' \n' '  ' | grep -o 'ff ff ff ff' | wc -l)
  answers=$(stat -c %s kept/vorn.out)
  if ((rc != 143)); then
    fail "signal in the middle" "run-sim exit $rc, expected 143; $(tail -n 3 live.log)"
  elif [[ $tail4 != ffffffff ]] || ((markers != 1)); then
    fail "signal in the middle" "vector stream ends with '$tail4', $markers end markers"
  elif grep -q "przerwano" live.log || ! grep -q "simulation finished .* with status 0" live.log; then
    fail "signal in the middle" "the simulation did not end by itself: $(tail -n 3 live.log)"
  else
    pass "signal in the middle ($answers answers)"
  fi
fi

# --- run-sim's waveform options ----------------------------------------------------------------
enter_case waves
printf '\x01\x00\x01\x10\x01\x00\x01\x00\x02\x05\x0a\x01\x03\xff\xff\xff\xff' > vorn.tst
timeout 120 "$RUN_SIM" --work "$WORK" --vcd sim.vcd --wave sim.ghw > sim.log 2>&1
rc=$?
if ((rc != 0)); then
  fail "--vcd and --wave" "exit $rc: $(tail -n 3 sim.log)"
elif ! vcd2fst sim.vcd sim.fst > /dev/null 2>&1 || ! fst2vcd sim.fst | grep -q 'rdata'; then
  fail "--vcd and --wave" "the VCD does not read back with the bus signals"
elif [[ $(head -c 8 sim.ghw 2> /dev/null) != GHDLwave ]]; then
  fail "--vcd and --wave" "no GHW file"
else
  pass "--vcd and --wave"
fi
printf '\x0a\xff\x03\xff\xff\xff\xff' > vorn.tst
timeout 120 "$RUN_SIM" --work "$WORK" --stop-time 50us > stop.log 2>&1
rc=$?
if ((rc != 1)) || ! grep -q "zatrzymana przez --stop-time 50us" stop.log; then
  fail "--stop-time" "exit $rc: $(tail -n 2 stop.log)"
else
  pass "--stop-time"
fi
usage_rows=("--stop-time 5|opcja --stop-time wymaga czasu" "--keep x|opcja --keep tylko z opcja --live" "--live|--live wymaga polecenia vorn po --")
for row in "${usage_rows[@]}"; do
  IFS='|' read -r args text <<< "$row"
  # shellcheck disable=SC2086
  timeout 60 "$RUN_SIM" $args > usage.log 2>&1
  rc=$?
  if ((rc != 2)) || ! grep -qF -- "$text" usage.log; then
    fail "run-sim $args" "exit $rc: $(tail -n 2 usage.log)"
  else
    pass "run-sim $args"
  fi
done

if ((failures > 0)); then
  echo "$failures live test(s) failed"
  exit 1
fi
echo "all live tests passed"
exit 0

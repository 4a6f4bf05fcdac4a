#!/usr/bin/env bash
# The live co-simulation against the two-pass flow on the same script: a readblock of MB
# megabytes (default 8) in simulation mode against the example design. Two-pass: vorn records,
# run-sim plays, vorn reads the answers; live: one run-sim --live. Prints the wall times and
# their ratio, and checks that both give the same block.
# Usage: bench/live_sim_bench.sh [path/to/vorn] [MB]
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
mb=${2:-8}
here=$(cd "$(dirname "$0")/.." && pwd)
run_sim=$here/hdl/run-sim
[ -x "$vorn" ] || { echo "no vorn at $vorn" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
last=$(printf '%X' $((mb * 1024 * 1024 - 1)))
printf 'vhdlsim\nreadblock blk.bin 0 %s\n' "$last" > s.txt
# The design is analysed once, outside the timings.
printf '\xff\xff\xff\xff' > vorn.tst && "$run_sim" --work ghdl > /dev/null 2>&1
rm -f vorn.tst vorn.out

t0=$(date +%s.%N)
"$vorn" s.txt > /dev/null
"$run_sim" --work ghdl > /dev/null 2>&1
"$vorn" s.txt > /dev/null
t1=$(date +%s.%N)
mv blk.bin two-pass.bin
rm -f vorn.tst vorn.out

"$run_sim" --work ghdl --live -- "$vorn" s.txt > /dev/null 2>&1
t2=$(date +%s.%N)
cmp -s blk.bin two-pass.bin || { echo "the two flows read different blocks" >&2; exit 1; }
two=$(echo "$t1 - $t0" | bc -l)
live=$(echo "$t2 - $t1" | bc -l)
printf 'readblock %d MB: two-pass %.1f s, live %.1f s, live / two-pass %.2f\n' "$mb" "$two" "$live" "$(echo "$live / $two" | bc -l)"

#!/usr/bin/env bash
# How close vorn runs to the limits of this machine, every ratio in one run:
#   stat+= lines per second and the cost of a jump (start-up taken out),
#   hex -> binary and binary -> hex (fileconv, 16 MB) against cat writing the same output,
#   start-up against true,
#   8 MB simulation readblock / writeblock against dd of the same bytes.
# Files live in /dev/shm (or BENCH_DIR), so the figures are the program's, not the disk's.
# Usage: bench/limits_bench.sh [build-dir]   (default: build; needs vorn and libvorncore.a)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
vorn="$build/vorn"
[ -x "$vorn" ] || { echo "no vorn in $build" >&2; exit 1; }
[ -f "$build/libvorncore.a" ] || { echo "no libvorncore.a in $build" >&2; exit 1; }
# The floors' libraries, the interpreter's first and the ground's last, as the linker takes them.
floors=()
for lib in vorncore vornmodules vornvcd vorndata vornboard vornreport vorntext vornplatform vorncommon; do
  floors+=("$build/lib$lib.a")
done
base=${BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)}
work=$(mktemp -d -p "$base")
trap 'rm -rf "$work"' EXIT
cd "$work"

runs=7
# Median wall time of $runs runs of a command, in seconds (output to /dev/null).
median() {
  local times=() t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" > /dev/null
    t1=$(date +%s%N)
    times+=($((t1 - t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{ printf "%.6f", $1 / 1e9 }'
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# Paired rounds, for ratios on a machine with other load: each round times A, then B, and
# the median of the rounds' ratios A/B is printed (with the median times of A and B).
# Usage: paired A-command... -- B-command...
paired() {
  local a=() b=() ratios=() ta=() tb=() t0 t1 t2
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N); "${a[@]}" > /dev/null
    t1=$(date +%s%N); "${b[@]}" > /dev/null
    t2=$(date +%s%N)
    ta+=($((t1 - t0))); tb+=($((t2 - t1)))
    ratios+=("$(calc '%.4f' "($t1 - $t0) / ($t2 - $t1)")")
  done
  local mid=$(((runs + 1) / 2))
  printf '%s %s %s\n' "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "${mid}p")" \
    "$(printf '%s\n' "${ta[@]}" | sort -n | sed -n "${mid}p" | awk '{ printf "%.6f", $1 / 1e9 }')" \
    "$(printf '%s\n' "${tb[@]}" | sort -n | sed -n "${mid}p" | awk '{ printf "%.6f", $1 / 1e9 }')"
}

# Start-up: 300 runs of a one-line script against 300 runs of true, each through the same fork and exec.
printf 'print x\n' > one.txt
loopOf() { for ((k = 0; k < 300; k++)); do "$@" > /dev/null; done; }
read -r rStart tStart tTrue < <(paired loopOf "$vorn" one.txt -- loopOf /bin/true)
startup=$(calc '%.9f' "$tStart / 300")

# stat+= lines: 2 M lines; the run's start-up is taken out.
awk 'BEGIN { for (i = 0; i < 2000000; i++) print "stat+= 1" }' > stat.txt
tStat=$(median "$vorn" stat.txt)
# Jumps: a loop of 1 M passes; each pass is one loop line and one jump to the label above it.
printf 'goto start\nprint a\nprint b\n:start\nloop F4240 start\n' > jump.txt
tJump=$(median "$vorn" jump.txt)
# The loop line without its jump, to show what the jump itself adds: loop lines that end the
# loop at once (the counter restarts at 1 each time), 1 M of them.
awk 'BEGIN { for (i = 0; i < 1000000; i++) print "loop 1 start" }' > loopline.txt
tLoopLine=$(median "$vorn" loopline.txt)

# Data files: 16 MB of random bytes and their hex text.
mb=16
head -c $((mb * 1048576)) /dev/urandom > r.bin
printf 'fileconv r.bin v.hex\n' > tohex.txt
printf 'fileconv v.hex v.bin\n' > tobin.txt
"$vorn" tohex.txt > /dev/null
read -r rToHex tToHex tCatHex < <(paired "$vorn" tohex.txt -- sh -c 'cat v.hex > c.hex')
read -r rToBin tToBin tCatBin < <(paired "$vorn" tobin.txt -- sh -c 'cat r.bin > c.bin')
cmp -s r.bin v.bin || { echo "round trip through v.hex differs" >&2; exit 1; }
# What moving the bytes alone costs against the same cat: reading the input and writing an
# output of the same size, with dd and no work on the bytes.
hexSize=$(stat -c %s v.hex)
read -r rFloorBin _ _ < <(paired sh -c "dd if=v.hex of=/dev/null bs=64k status=none && dd if=/dev/zero of=f.bin bs=1M count=$((mb * 1048576)) iflag=count_bytes status=none" -- sh -c 'cat r.bin > c.bin')
read -r rFloorHex _ _ < <(paired sh -c "dd if=r.bin of=/dev/null bs=64k status=none && dd if=/dev/zero of=f.hex bs=1M count=$hexSize iflag=count_bytes status=none" -- sh -c 'cat v.hex > c.hex')

# Simulation blocks, in process (writeblock from a file stops at 2 MB, the link does not).
exe="$work/sim_transfer_bench"
g++ -std=c++20 -O2 -flto=auto -I"$here/.." "$here/sim_transfer_bench.cpp" "${floors[@]}" -o "$exe"
sim=$(BENCH_DIR="$work" "$exe")

echo "vorn against the limits of this machine (medians of $runs runs or paired rounds, files in $base)"
printf '  start-up:      vorn %.3f ms, true %.3f ms: ratio %s (target <= 1.5)\n' \
  "$(calc '%.6f' "$tStart / 300 * 1000")" "$(calc '%.6f' "$tTrue / 300 * 1000")" "$(calc '%.2f' "$rStart")"
printf '  stat+= 1:      %s M lines/s (target >= 6)\n' "$(calc '%.2f' "2 / ($tStat - $startup)")"
printf '  jump:          %s ns a jumping loop line, %s M jumps/s (target <= 250 ns); the jump alone %s ns\n' \
  "$(calc '%.0f' "($tJump - $startup) / 1e6 * 1e9")" "$(calc '%.2f' "1 / ($tJump - $startup)")" \
  "$(calc '%.0f' "($tJump - $tLoopLine) / 1e6 * 1e9")"
printf '  hex -> binary: vorn %.4f s, cat of the output %.4f s: ratio %s (target <= 2.0)\n' \
  "$tToBin" "$tCatBin" "$(calc '%.2f' "$rToBin")"
printf '                 moving the same bytes with dd, no decoding: ratio %s\n' "$(calc '%.2f' "$rFloorBin")"
printf '  binary -> hex: vorn %.4f s, cat of the output %.4f s: ratio %s (target <= 1.15)\n' \
  "$tToHex" "$tCatHex" "$(calc '%.2f' "$rToHex")"
printf '                 moving the same bytes with dd, no formatting: ratio %s\n' "$(calc '%.2f' "$rFloorHex")"
echo "$sim" | sed 's/^/  /'

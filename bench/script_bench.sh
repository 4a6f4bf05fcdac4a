#!/usr/bin/env bash
# Interpreter benchmarks: the cost of a jump against the label's distance from the top of the
# script, and straight-line lines per second. Usage: bench/script_bench.sh [path/to/vorn]
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
[ -x "$vorn" ] || { echo "no vorn at $vorn" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

# A loop of 100000 jumps, each to a label DISTANCE lines below the top of the file.
jump_script() {
  local distance=$1 out=$2
  {
    echo "goto start"
    for ((i = 0; i < distance; i++)); do echo "print filler $i"; done
    echo ":start"
    echo "loop 186A0 start"   # 100000
  } > "$out"
}
jump_script 10 near.txt
jump_script 10000 far.txt

# The best of three runs, to keep other load on the machine out of the figure.
run_timed() {
  local t0 t1 t best=""
  for _ in 1 2 3; do
    t0=$(now)
    "$vorn" "$1" > /dev/null
    t1=$(now)
    t=$(elapsed "$t0" "$t1")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

near=$(run_timed near.txt)
far=$(run_timed far.txt)
printf 'jumps: 100000 to a label 10 lines down:     %.3f s\n' "$near"
printf 'jumps: 100000 to a label 10000 lines down:  %.3f s\n' "$far"
printf 'jumps: ratio far/near: %.3f (target <= 1.5)\n' "$(echo "$far / $near" | bc -l)"

awk 'BEGIN { for (i = 0; i < 1000000; i++) print "stat+= 1" }' > stat.txt
awk 'BEGIN { for (i = 0; i < 1000000; i++) print "print linia numer " i }' > print.txt
s=$(run_timed stat.txt)
p=$(run_timed print.txt)
printf 'straight: 1000000 stat+= lines: %.3f s, %.0f lines/s\n' "$s" "$(echo "1000000 / $s" | bc -l)"
printf 'straight: 1000000 print lines:  %.3f s, %.0f lines/s\n' "$p" "$(echo "1000000 / $p" | bc -l)"

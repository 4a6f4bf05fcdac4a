#!/usr/bin/env bash
# What vorn's cost grows with, every figure in one run:
#   located warnings late in a long script: time a loop pass at the end of scripts of 10 and
#     1,000,000 lines (two warning lines a pass, so neither is where the last count stopped);
#   peak memory of fileconv hex text -> binary for 16 MB, 256 MB and 1 GB sources, and of
#     writeblock from a 256 MB hex file on the model (the whole file, and 1 MB of it);
#   processor time against wall time of both conversions;
#   peak memory and time of the label index, 10,000 and 1,000,000 labels;
# then the limit ratios of bench/limits_bench.sh.
# Large files go to BENCH_BIG_DIR (default /tmp; about 1.6 GB at the most, removed at the end),
# the rest to /dev/shm. Usage: bench/cost_bench.sh [build-dir]  (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
vorn="$build/vorn"
[ -x "$vorn" ] || { echo "no vorn in $build" >&2; exit 1; }
small=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)")
big=$(mktemp -d -p "${BENCH_BIG_DIR:-/tmp}")
trap 'rm -rf "$small" "$big"' EXIT

# wall seconds, processor seconds, peak RSS in KB of one run (stdout and stderr dropped)
run="$small/rusage_run"
g++ -std=c++20 -O2 "$here/rusage_run.cpp" -o "$run"
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
runs=7
# The median wall time of $runs runs.
wallOf() {
  for ((i = 0; i < runs; i++)); do "$run" "$@" | awk '{ print $1 }'; done | median
}
cd "$small"

echo "vorn: what its cost grows with (medians of $runs runs; small files in ${small%/*}, large in ${big%/*})"

# Warnings at the end of a long script: a pass of the loop is the difference of 20001 passes
# and 1, over 20000.
passes=20001
warnScript() {
  awk -v n="$1" -v p="$2" 'BEGIN {
    for (i = 0; i < n; i++) print "stat+= 1"
    print ":top"; print "sleep -1"; print "sleep -1"; printf "loop %X top\n", p }' > "$3"
}
perPass() {
  warnScript "$1" "$passes" many.txt
  warnScript "$1" 1 once.txt
  local tMany tOnce
  tMany=$(wallOf "$vorn" many.txt)
  tOnce=$(wallOf "$vorn" once.txt)
  calc '%.0f' "($tMany - $tOnce) / ($passes - 1) * 1e9"
}
near=$(perPass 10)
far=$(perPass 1000000)
echo "  warnings: a pass of two warning lines after 10 lines ${near} ns, after 1,000,000 lines ${far} ns:" \
  "ratio $(calc '%.2f' "$far / ($near > 0 ? $near : 1)") (target <= 2)"

# Hex text into binary: sources of about 16 MB, 256 MB and 1 GB (vorn's own layout, from
# random bytes: 49 characters for 16 bytes).
echo "  hex -> binary (wall, processor time, peak RSS):"
for mb in 16 256 1024; do
  head -c $((mb * 1048576 / 49 * 16)) /dev/urandom > "$big/s.bin"
  printf 'fileconv %s %s\n' "$big/s.bin" "$big/s.hex" > tohex.txt
  printf 'fileconv %s %s\n' "$big/s.hex" "$big/o.bin" > tobin.txt
  "$vorn" tohex.txt > /dev/null
  read -r wall cpu rss < <("$run" "$vorn" tobin.txt)
  cmp -s "$big/s.bin" "$big/o.bin" || { echo "hex -> binary of $mb MB differs" >&2; exit 1; }
  printf '    %4d MB source: %.3f s, processor %.3f s (%.2f of wall), peak %d KB (target <= 65536)\n' \
    "$mb" "$wall" "$cpu" "$(calc '%.6f' "$cpu / $wall")" "$rss"
  if [ "$mb" = 256 ]; then
    read -r wall cpu rss < <("$run" "$vorn" tohex.txt)
    printf '  binary -> hex, %d MB of bytes: %.3f s, processor %.3f s (%.2f of wall), peak %d KB\n' \
      "$(($(stat -c %s "$big/s.bin") / 1048576))" "$wall" "$cpu" "$(calc '%.6f' "$cpu / $wall")" "$rss"
    # writeblock on the model: the whole file, then 1 MB of it.
    data=$(stat -c %s "$big/s.bin")
    printf 'writeblock %s 1\n' "$big/s.hex" > wball.txt
    printf 'writeblock %s 0 FFFFF\n' "$big/s.hex" > wb1m.txt
    read -r wall _ rss < <("$run" "$vorn" --port model:xsv300 --batch wball.txt)
    printf '  writeblock of the whole 256 MB hex file on the model: %.2f s, peak %d KB = data %d KB + %d KB (target <= data + 65536)\n' \
      "$wall" "$rss" "$((data / 1024))" "$((rss - data / 1024))"
    read -r wall _ rss < <("$run" "$vorn" --port model:xsv300 --batch wb1m.txt)
    printf '  writeblock of 1 MB of it: %.3f s, peak %d KB (was 13 MB)\n' "$wall" "$rss"
  fi
  rm -f "$big/s.bin" "$big/s.hex" "$big/o.bin"
done

# Labels: a jump to the last of N label lines, against a script of the same size whose other
# lines are comments (":l123" and "//123" have the same length): the same text is held and
# the same code runs, so the difference is the index of N - 1 labels.
echo "  label index (peak RSS and time of the first jump, which makes it):"
for n in 10000 1000000; do
  awk -v n="$n" 'BEGIN { printf "goto l%d\n", n - 1; for (i = 0; i < n; i++) print ":l" i }' > labels.txt
  awk -v n="$n" 'BEGIN { printf "goto l%d\n", n - 1; for (i = 0; i < n - 1; i++) print "//" i; print ":l" n - 1 }' > one.txt
  rssLabels=$(for ((i = 0; i < runs; i++)); do "$run" "$vorn" labels.txt | awk '{ print $3 }'; done | median)
  rssOne=$(for ((i = 0; i < runs; i++)); do "$run" "$vorn" one.txt | awk '{ print $3 }'; done | median)
  tLabels=$(wallOf "$vorn" labels.txt)
  tOne=$(wallOf "$vorn" one.txt)
  printf '    %7d labels (%d KB of script): %.1f bytes a label (target 24-40), %.0f ns a label\n' \
    "$n" "$(($(stat -c %s labels.txt) / 1024))" "$(calc '%.3f' "($rssLabels - $rssOne) * 1024 / ($n - 1)")" \
    "$(calc '%.3f' "($tLabels - $tOne) / ($n - 1) * 1e9")"
done

echo
"$here/limits_bench.sh" "$build"

#!/usr/bin/env bash
# Record and replay of a full XCV300 configuration (218,976 bytes) on the board model in the
# port modes that move it differently: the size of the recording, the wall time of the model
# run alone, with --trace, and of the replay, and the replay's peak memory (maximum resident
# set size from /usr/bin/time -v).
# Usage: bench/replay_bench.sh [path/to/vorn]   Each time is the best of 5 runs.
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
[ -x "$vorn" ] || { echo "no vorn at $vorn" >&2; exit 1; }
work=$(mktemp -d -p "${BENCH_DIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp)}")
trap 'rm -rf "$work"' EXIT
cd "$work"
runs=5

best() {
  local bestTime="" t0 t1 t
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s.%N)
    "$@" < /dev/null > /dev/null 2>&1 || true
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$bestTime" ] || [ "$(echo "$t < $bestTime" | bc -l)" = 1 ]; then bestTime=$t; fi
  done
  printf '%.3f' "$bestTime"
}

# Four 0xFF, the sync word, then zeros up to the XCV300's length.
{ printf '\377\377\377\377\125\231\252\146'; head -c $((218976 - 8)) /dev/zero; } > d.cfg
printf '%-34s %12s %10s %10s %10s %12s\n' "mode" "recording" "model" "--trace" "replay" "replay RSS"
for mode in 0 3 4 B; do
  printf 'eppmode %s\nconfig d\n' "$mode" > s.txt
  model=$(best "$vorn" --port model:xsv300 s.txt)
  traced=$(best "$vorn" --port model:xsv300 --trace t.txt s.txt)
  size=$(stat -c %s t.txt)
  replay=$(best "$vorn" --port replay:t.txt s.txt)
  rss=$(/usr/bin/time -v "$vorn" --port replay:t.txt s.txt < /dev/null 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
  "$vorn" --port replay:t.txt s.txt < /dev/null > out.txt 2>&1 || true
  grep -q "Uklad zaprogramowany poprawnie" out.txt || { echo "eppmode $mode: the replay did not configure" >&2; exit 1; }
  printf '%-34s %10s B %9ss %9ss %9ss %9s KB\n' "config, eppmode $mode" "$size" "$model" "$traced" "$replay" "$rss"
done

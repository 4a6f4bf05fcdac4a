#!/usr/bin/env bash
# Record and replay on the board model: a full XCV300 configuration (218,976 bytes) in the port
# modes that move it differently, and a block of random bytes written and read back, in emulated
# EPP mode (eppmode 3: a loop line a few thousand bytes, some 8 accesses a byte) and with
# hardware EPP (eppmode 0: a line a command, every byte listed). Printed: the size of the
# recording, the wall time of the model run alone, with --trace, and of the replay, and the
# replay's peak memory (maximum resident set size from /usr/bin/time -v), which should stay
# near the recording's own size, not grow with its accesses.
# Usage: bench/replay_bench.sh [path/to/vorn]   Each time is the best of 5 runs.
#        BENCH_BLOCK_MB=8 for a larger block (1 MB by default; written a megabyte a command).
set -euo pipefail
. "$(dirname "$0")/best_of.sh"
vorn=$(realpath "${1:-build/vorn}")
[ -x "$vorn" ] || { echo "no vorn at $vorn" >&2; exit 1; }
blockMb=${BENCH_BLOCK_MB:-1}
[[ "$blockMb" =~ ^[1-8]$ ]] || { echo "BENCH_BLOCK_MB: 1 to 8" >&2; exit 1; }
work=$(mktemp -d -p "${BENCH_DIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp)}")
trap 'rm -rf "$work"' EXIT
cd "$work"
runs=5

best() { best_of "$runs" "$@"; }

# One row: the script s.txt recorded, timed and replayed; check tells whether the replay did
# what the model run did.
row() {
  local label=$1 check=$2 model traced size replay rss
  model=$(best "$vorn" --port model:xsv300 s.txt)
  traced=$(best "$vorn" --port model:xsv300 --trace t.txt s.txt)
  size=$(stat -c %s t.txt)
  replay=$(best "$vorn" --port replay:t.txt s.txt)
  rss=$(/usr/bin/time -v "$vorn" --port replay:t.txt s.txt < /dev/null 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
  "$vorn" --port replay:t.txt s.txt < /dev/null > out.txt 2>&1 || true
  $check || { echo "$label: the replay did not do what the model run did" >&2; exit 1; }
  printf '%-34s %10s B %9ss %9ss %9ss %9s KB\n' "$label" "$size" "$model" "$traced" "$replay" "$rss"
}

configured() { grep -q "Uklad zaprogramowany poprawnie" out.txt; }

# Four 0xFF, the sync word, then zeros up to the XCV300's length.
{ printf '\377\377\377\377\125\231\252\146'; head -c $((218976 - 8)) /dev/zero; } > d.cfg
printf '%-34s %12s %10s %10s %10s %12s\n' "mode" "recording" "model" "--trace" "replay" "replay RSS"
for mode in 0 3 4 B; do
  printf 'eppmode %s\nconfig d\n' "$mode" > s.txt
  row "config, eppmode $mode" configured
done

# The block: written from a file a megabyte at a time, then read back whole into a hex file,
# which the replay must write the same as the model run did; emulated (loop lines), and with
# hardware EPP, where each command is one block line of every byte.
head -c 1048576 /dev/urandom > r.bin
readBack() { cmp -s m.hex model.hex; }
for mode in 3 0; do
  {
    echo "eppmode $mode"
    for ((m = 0; m < blockMb; m++)); do printf 'writeblock r.bin %X %X\n' $((m << 20)) $(((m + 1 << 20) - 1)); done
    printf 'readblock m.hex 0 %X\n' $(((blockMb << 20) - 1))
  } > s.txt
  "$vorn" --port model:xsv300 s.txt < /dev/null > /dev/null 2>&1
  mv m.hex model.hex
  row "${blockMb} MB block, eppmode $mode" readBack
done

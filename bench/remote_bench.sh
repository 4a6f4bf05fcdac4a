#!/usr/bin/env bash
# A board on another machine with 2 ms added per round trip (1 ms each way, in the tests' frame
# relay; the other machine is this one, through the stand-in for ssh): the demo, a full XCV300
# config in eppmode 0 and 3, a 64 KB writeblock and readblock in eppmode 0 and 3. For each: the
# model run here, the run through ssh:, the round trips the relay counted, and what the bound
# allows (2 ms times the trips is the delay's share of the time).
# Usage: bench/remote_bench.sh [build]   Each time is the best of 3 runs.
set -euo pipefail
. "$(dirname "$0")/best_of.sh"
build=$(realpath "${1:-build}")
src=$(realpath "$(dirname "$0")/..")
vorn=$build/vorn
[ -x "$vorn" ] && [ -x "$build/frame_relay" ] || { echo "build vorn and frame_relay in $build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH=$build:$PATH
runs=3
ssh="$build/frame_relay --delay-ms 1 --count $work/n.txt $src/tests/remote/stand-in-ssh.sh $build"

best() { best_of "$runs" "$@"; }

cp "$src/examples/demo.txt" demo.txt
{ printf '\377\377\377\377\125\231\252\146'; head -c $((218976 - 8)) /dev/zero; } > d.cfg
head -c 65536 /dev/urandom > b.bin
printf 'eppmode 0\nconfig d\n' > config0.txt
printf 'eppmode 3\nconfig d\n' > config3.txt
printf 'eppmode 0\nwriteblock b.bin 0 FFFF\nreadblock r.bin 0 FFFF\n' > block0.txt
printf 'eppmode 3\nwriteblock b.bin 0 FFFF\nreadblock r.bin 0 FFFF\n' > block3.txt
printf '%-26s %10s %10s %8s %12s\n' "run" "model" "ssh:" "trips" "trips x 2 ms"
for s in demo config0 config3 block0 block3; do
  here=$(best "$vorn" --batch --port model:xsv300 $s.txt)
  there=$(VORN_SSH="$ssh" best "$vorn" --batch --port ssh:lab:model:xsv300 $s.txt)
  VORN_SSH="$ssh" "$vorn" --batch --port ssh:lab:model:xsv300 $s.txt > out.txt 2>&1 || true
  "$vorn" --batch --port model:xsv300 $s.txt > local.txt 2>&1 || true
  cmp -s out.txt local.txt || { echo "$s: the output through ssh: differs from the model's" >&2; exit 1; }
  trips=$(cat n.txt)
  printf '%-26s %9ss %9ss %8s %11ss\n' "$s" "$here" "$there" "$trips" "$(echo "$trips * 0.002" | bc -l | sed 's/^\./0./')"
done

#!/usr/bin/env bash
# Data-file benchmarks on a 16 MB random file: fileconv between binary and hex text against
# xxd -p / xxd -r -p and against a plain copy of the same bytes; readblock of 8 MB in
# simulation mode into .bin and .hex against dd moving the same bytes; peak memory of
# fileconv (maximum resident set size from /usr/bin/time -v).
# Usage: bench/datafiles_bench.sh [path/to/vorn]   Each time is the best of 5 runs.
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
[ -x "$vorn" ] || { echo "no vorn at $vorn" >&2; exit 1; }
command -v xxd > /dev/null || { echo "xxd is needed" >&2; exit 1; }
# Files live in memory when /dev/shm is there, so the figures are the program's, not the disk's.
work=$(mktemp -d -p "${BENCH_DIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp)}")
trap 'rm -rf "$work"' EXIT
cd "$work"

runs=5
mb=16
bytes=$((mb * 1024 * 1024))

# Best wall time of $runs runs of a command, in seconds.
best() {
  local bestTime="" t0 t1 t
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$bestTime" ] || [ "$(echo "$t < $bestTime" | bc -l)" = 1 ]; then bestTime=$t; fi
  done
  echo "$bestTime"
}
ratio() { echo "scale=1; $1 / $2" | bc -l; }
rate() { echo "scale=0; $1 / 1048576 / $2" | bc -l; }
maxrss() { /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'; }

head -c "$bytes" /dev/urandom > r.bin
printf 'fileconv r.bin v.hex\n' > tohex.txt
printf 'fileconv v.hex v.bin\n' > tobin.txt
printf 'fileconv x.hex w.bin\n' > xtobin.txt

xxd_p=$(best sh -c 'xxd -p r.bin > x.hex')
vorn_hex=$(best "$vorn" tohex.txt)
xxd_r=$(best sh -c 'xxd -r -p x.hex > x.bin')
vorn_bin=$(best "$vorn" tobin.txt)
vorn_xbin=$(best "$vorn" xtobin.txt)
copy=$(best cp r.bin c.bin)
cmp -s r.bin v.bin || { echo "round trip through v.hex differs" >&2; exit 1; }
cmp -s r.bin w.bin || { echo "xxd -p output read differently" >&2; exit 1; }
cmp -s r.bin x.bin || { echo "xxd -r -p of its own output differs" >&2; exit 1; }
hexSize=$(stat -c %s v.hex)
# What moving the bytes alone costs: reading the input and writing an output of the same
# size over an existing file, with large blocks and no work on the bytes.
floor_hex=$(best sh -c "dd if=r.bin of=/dev/null bs=256k status=none && dd if=/dev/zero of=f.hex bs=256k count=$hexSize iflag=count_bytes status=none")
floor_bin=$(best sh -c "dd if=v.hex of=/dev/null bs=256k status=none && dd if=/dev/zero of=f.bin bs=256k count=$bytes iflag=count_bytes status=none")

echo "fileconv on a $mb MB random file (best of $runs; hex text $hexSize bytes)"
printf '  binary -> hex:  vorn %.3f s, xxd -p    %.3f s, ratio %sx (target >= 10)\n' "$vorn_hex" "$xxd_p" "$(ratio "$xxd_p" "$vorn_hex")"
printf '  hex -> binary:  vorn %.3f s, xxd -r -p %.3f s, ratio %sx (target >= 10)\n' "$vorn_bin" "$xxd_r" "$(ratio "$xxd_r" "$vorn_bin")"
printf '  xxd -p text -> binary: vorn %.3f s\n' "$vorn_xbin"
printf '  plain copy (cp) of the %d MB: %.3f s, %s MB/s\n' "$mb" "$copy" "$(rate "$bytes" "$copy")"
printf '  throughput in binary MB/s: to hex %s, to binary %s, copy %s\n' \
  "$(rate "$bytes" "$vorn_hex")" "$(rate "$bytes" "$vorn_bin")" "$(rate "$bytes" "$copy")"
printf '  time against the copy: to hex %sx, to binary %sx\n' "$(ratio "$vorn_hex" "$copy")" "$(ratio "$vorn_bin" "$copy")"
printf '  moving the same bytes with dd, no conversion: to hex %.3f s, to binary %.3f s\n' "$floor_hex" "$floor_bin"
printf '  so the best ratio possible here: to hex %sx, to binary %sx\n' "$(ratio "$xxd_p" "$floor_hex")" "$(ratio "$xxd_r" "$floor_bin")"

rss_hex=$(maxrss "$vorn" tohex.txt)
rss_bin=$(maxrss "$vorn" tobin.txt)
rss_none=$(printf 'print x\n' > idle.txt && maxrss "$vorn" idle.txt)
limit_kb=$(((bytes + hexSize) / 1024))
echo "peak memory (max RSS, KB; input + output = $limit_kb KB):"
printf '  binary -> hex %s KB, hex -> binary %s KB, an idle run %s KB\n' "$rss_hex" "$rss_bin" "$rss_none"

# readblock of 8 MB in simulation: the response bytes come from vorn.out, the block goes to
# the data file and 8 MB of read requests to vorn.tst.
head -c $((8 * 1024 * 1024)) /dev/urandom > vorn.out
printf 'vhdlsim\nreadblock d.bin 0 7F_FFFF\n' > rbin.txt
printf 'vhdlsim\nreadblock d.hex 0 7F_FFFF\n' > rhex.txt
rb_bin=$(best "$vorn" rbin.txt)
rb_hex=$(best "$vorn" rhex.txt)
cmp -s vorn.out d.bin || { echo "readblock d.bin differs from vorn.out" >&2; exit 1; }
dd_time=$(best dd if=vorn.out of=dd.bin bs=1M status=none)
echo "readblock of 8 MB in simulation (best of $runs):"
printf '  into .bin %.3f s, into .hex %.3f s, dd of the same bytes %.3f s\n' "$rb_bin" "$rb_hex" "$dd_time"
printf '  ratio .bin/dd %s (target <= 3), .hex/dd %s\n' "$(ratio "$rb_bin" "$dd_time")" "$(ratio "$rb_hex" "$dd_time")"

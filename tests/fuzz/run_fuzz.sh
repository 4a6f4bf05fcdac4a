#!/usr/bin/env bash
# Runs one fuzz harness for a fixed time on a copy of its seed corpus, with the dictionary of
# command words (or the harness's own, NAME.dict here, where there is one), and fails on any
# finding (a crash, a sanitizer report, a broken property, a timeout or running out of memory).
# The inputs it found and any finding are kept in a temporary folder that is named on failure.
#   run_fuzz.sh HARNESS SEED-CORPUS SECONDS [JOBS]
set -euo pipefail
harness=$1 seeds=$2 seconds=$3 jobs=${4:-1}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$harness" ]; then
  echo "run_fuzz: $harness is not built (is clang with libFuzzer installed? tools/install-deps test)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-fuzz-run-XXXXXX")
harness=$(cd "$(dirname "$harness")" && pwd)/$(basename "$harness")
dict=$here/vorn.dict
[ -f "$here/$(basename "$harness").dict" ] && dict=$here/$(basename "$harness").dict
mkdir -p "$work/corpus" "$work/findings"
[ -d "$seeds" ] && cp -r "$seeds/." "$work/corpus/"
# One log per job; libFuzzer prints its statistics at the end.
set +e
cd "$work"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$harness" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=4096 \
    -dict="$dict" -artifact_prefix="$work/findings/" -print_final_stats=1 \
    -jobs="$jobs" -workers="$jobs" "$work/corpus" >"$work/log" 2>&1
status=$?
set -e
[ "$jobs" -gt 1 ] && cat "$work"/fuzz-*.log >>"$work/log" 2>/dev/null
runs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$work/log" "$work"/fuzz-*.log 2>/dev/null | awk '{s+=$2} END {print s+0}')
findings=$(find "$work/findings" -type f | wc -l)
echo "$(basename "$harness"): $runs executions in ${seconds} s, corpus $(ls "$work/corpus" | wc -l) inputs, $findings findings"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$work/log"
  echo "run_fuzz: finding(s) kept in $work/findings" >&2
  exit 1
fi
rm -rf "$work"

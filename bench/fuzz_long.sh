#!/usr/bin/env bash
# Longer fuzz runs on demand: every harness (or the ones named) for SECONDS each, with JOBS
# parallel workers per harness, from the seed corpora; prints executions, time and findings
# per harness, and keeps any finding (the folder is named). Builds the harnesses first.
#   bench/fuzz_long.sh [SECONDS [JOBS [HARNESS...]]]     (default 600 s, 2 jobs, all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
jobs=${2:-2}
shift $(( $# > 2 ? 2 : $# ))
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(fuzz_script fuzz_datafiles fuzz_response fuzz_fields fuzz_promgen fuzz_remote)

cmake --preset default >/dev/null
cmake --build --preset default -j8 --target vorn_fuzz_harnesses >/dev/null

status=0
pids=()
for h in "${harnesses[@]}"; do
  bash tests/fuzz/run_fuzz.sh "build/fuzz/$h" "tests/fuzz/corpus/$h" "$seconds" "$jobs" >"build/fuzz/$h.long.txt" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=1
  if [ "$rc" -eq 0 ]; then
    cat "build/fuzz/${harnesses[$i]}.long.txt"
  else
    status=1
    tail -n 20 "build/fuzz/${harnesses[$i]}.long.txt"
  fi
done
exit $status

#!/usr/bin/env bash
# The test suite run again and again on a loaded machine: N runs back to back while K busy
# processes keep every processor at work. A test whose verdict depends on timing or on the
# scheduler shows up here; each failure is named with its run, and the runs' logs are kept.
#
#   bench/suite_stress.sh BUILD [RUNS [BUSY [CTEST ARGUMENTS...]]]
#
# BUILD is a configured and built test tree (build/); RUNS defaults to 5, BUSY to twice the
# processors (0: no load). Further arguments go to ctest as they are, e.g. -j6, -R '^transcript'
# or -E '^(fuzz|win)'. Exit status 0 when every run passed, 1 when any test failed.
set -u

if (($# < 1)); then
  echo "usage: $0 BUILD [RUNS [BUSY [CTEST ARGUMENTS...]]]" >&2
  exit 2
fi
build=$(readlink -f "$1")
runs=${2:-5}
busy=${3:-$((2 * $(nproc)))}
shift $(($# < 3 ? $# : 3))
if [[ ! -f $build/CTestTestfile.cmake ]]; then
  echo "$0: $build is no configured test tree (cmake --preset default && cmake --build --preset default)" >&2
  exit 2
fi
if [[ ! $runs =~ ^[0-9]+$ || ! $busy =~ ^[0-9]+$ || $runs -lt 1 ]]; then
  echo "$0: RUNS and BUSY are counts (RUNS at least 1)" >&2
  exit 2
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/vorn-stress.XXXXXX")
loaders=()
stop_load() {
  local pid
  for pid in "${loaders[@]}"; do kill "$pid" 2> /dev/null; done
  for pid in "${loaders[@]}"; do wait "$pid" 2> /dev/null; done
  loaders=()
}
trap 'stop_load; exit 130' INT TERM HUP
trap stop_load EXIT

for ((k = 0; k < busy; k++)); do
  (while :; do :; done) &
  loaders+=($!)
done
echo "suite_stress: $runs runs of ctest $* in $build, $busy busy processes on $(nproc) processors; logs in $logs"

failures=()
start_all=$SECONDS
for ((run = 1; run <= runs; run++)); do
  start=$SECONDS
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$build" --output-on-failure "$@" > "$logs/run$run.log" 2>&1
  rc=$?
  took=$((SECONDS - start))
  summary=$(grep -E '^[0-9]+% tests passed' "$logs/run$run.log" | tail -n 1)
  echo "run $run/$runs: ${summary:-no summary (ctest exit $rc)}, $((took / 60))m$((took % 60))s"
  if [[ -s $build/Testing/Temporary/LastTestsFailed.log ]]; then
    while IFS=: read -r _ name; do
      echo "  FAILED in run $run: $name"
      failures+=("$run:$name")
    done < "$build/Testing/Temporary/LastTestsFailed.log"
  elif ((rc != 0)); then
    echo "  FAILED in run $run: ctest itself (exit $rc), see $logs/run$run.log"
    failures+=("$run:ctest")
  fi
  # Retries the suite made on its own (a known fault of an outside tool) are counted too.
  retries=$(grep -c '^retry ' "$logs/run$run.log")
  ((retries > 0)) && echo "  $retries retries in run $run:" && grep '^retry ' "$logs/run$run.log" | sed 's/^/    /'
done
stop_load
total=$((SECONDS - start_all))
echo "suite_stress: ${#failures[@]} failures in $runs runs, $((total / 60))m$((total % 60))s in all"
if ((${#failures[@]} > 0)); then
  printf '%s\n' "${failures[@]}" | cut -d: -f2- | sort | uniq -c | sort -rn | sed 's/^/  /'
  exit 1
fi
rm -rf -- "$logs"
exit 0

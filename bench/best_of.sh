# Sourced by the benchmarks: best_of RUNS COMMAND... prints the shortest wall time in seconds
# (three decimals) of RUNS runs of COMMAND, its input empty and its output dropped; a run that
# fails is timed all the same.
best_of() {
  local runs=$1 bestTime="" t0 t1 t i
  shift
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s.%N)
    "$@" < /dev/null > /dev/null 2>&1 || true
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$bestTime" ] || [ "$(echo "$t < $bestTime" | bc -l)" = 1 ]; then bestTime=$t; fi
  done
  printf '%.3f' "$bestTime"
}

# live-sim.sh: the --live part of run-sim, sourced by it once the design is elaborated.
# vorn.tst and vorn.out in the current directory become named pipes; the simulation starts
# on them in the background and the vorn command runs in the foreground, so each read vorn
# makes is answered by the running simulation. With --keep DIR, tee copies both streams on
# their way. Uses run-sim's run_cmd, generics, sim_opts, work_dir, keep_dir and fail().

# Seconds the simulation may take to finish after vorn has ended (vorn itself waits for it
# at a normal end; after a signal or when vorn never reached vhdlsim it may still be there).
LIVE_GRACE_S=10

live_pids=()
made_pipes=()

live_cleanup() {
  local p
  for p in "${live_pids[@]}"; do kill "$p" 2> /dev/null; done
  for p in "${made_pipes[@]}"; do rm -f -- "$p"; done
  [[ -n $temp_work ]] && rm -rf -- "$temp_work"
}

# Ends when the process has gone or the grace time has run out; 0 when it had gone.
wait_gone() {  # pid, seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$1" 2> /dev/null || return 0
    sleep 0.1
  done
  return 1
}

run_live() {
  trap live_cleanup EXIT
  local f
  for f in "$VECTOR_FILE" "$RESPONSE_FILE"; do
    rm -f -- "$f"
    mkfifo -m 600 -- "$f" || fail 2 "nie mozna utworzyc potoku $f w $(pwd)"
    made_pipes+=("$(pwd)/$f")
  done
  local sim_in=$VECTOR_FILE sim_out=$RESPONSE_FILE
  if [[ -n $keep_dir ]]; then
    mkdir -p -- "$keep_dir" || fail 2 "nie mozna utworzyc katalogu $keep_dir"
    keep_dir=$(cd "$keep_dir" && pwd)
    sim_in=$work_dir/live.tst
    sim_out=$work_dir/live.out
    rm -f -- "$sim_in" "$sim_out"
    mkfifo -m 600 -- "$sim_in" "$sim_out" || fail 2 "nie mozna utworzyc potokow w $work_dir"
    made_pipes+=("$sim_in" "$sim_out")
    tee -- "$keep_dir/$VECTOR_FILE" < "$VECTOR_FILE" > "$sim_in" &
    live_pids+=($!)
    tee -- "$keep_dir/$RESPONSE_FILE" < "$sim_out" > "$RESPONSE_FILE" &
    live_pids+=($!)
  fi

  echo "run-sim: symulacja na zywo: $VECTOR_FILE -> $RESPONSE_FILE (projekt: $entity), polecenie: $*"
  "${run_cmd[@]}" "${generics[@]}" "-gG_LIVE=true" "-gG_VECTOR_FILE=$sim_in" "-gG_RESPONSE_FILE=$sim_out" \
    "${sim_opts[@]}" < /dev/null &
  local sim_pid=$!
  live_pids+=("$sim_pid")

  "$@" >&3
  local vorn_rc=$?

  local sim_rc
  if wait_gone "$sim_pid" "$LIVE_GRACE_S"; then
    wait "$sim_pid"
    sim_rc=$?
  else
    kill "$sim_pid" 2> /dev/null
    wait "$sim_pid" 2> /dev/null
    echo "run-sim: symulacja nie zakonczyla sie w $LIVE_GRACE_S s po zakonczeniu vorn (kod $vorn_rc); przerwano ja" >&2
    sim_rc=1
  fi
  local p
  for p in "${live_pids[@]}"; do
    [[ $p == "$sim_pid" ]] && continue
    wait_gone "$p" 2 || kill "$p" 2> /dev/null
    wait "$p" 2> /dev/null
  done
  live_pids=()

  if ((vorn_rc != 0)); then
    echo "run-sim: vorn zakonczyl sie z kodem $vorn_rc (symulacja: kod $sim_rc)" >&2
    return "$vorn_rc"
  fi
  if ((sim_rc != 0)); then
    echo "run-sim: symulacja zakonczona bledem (kod $sim_rc)" >&2
    return 1
  fi
  echo "run-sim: gotowe (na zywo)"
  return 0
}

#!/bin/sh
# The serving side of an ssh: port gives the port back the safe way, as a local run does
# (compatibility mode before the release, then the close), however the run ends: the script's
# end, a connection cut at a chosen reply or request, the client killed or ended by a signal
# at a line of its script, the serving vorn itself signalled while it waits for the next
# request. The serving vorn runs the real ppdev backend under the ppdev stand-in (preloaded on
# that side only), reached through the stand-in for ssh; a registry file makes the stand-ins
# of several processes see each other's registration, so a port still held refuses the next
# run. After each case the serving vorn must be gone and a second run must claim the port.
#   port_release_test.sh BUILD SOURCE
set -u
build=$1
src=$2
dir=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$dir"' EXIT
shim=$build/libvorn_ppdev_shim.so
[ -f "$shim" ] || { echo "no $shim: the ppdev stand-in is built with the unit tests" >&2; exit 1; }
device=$dir/parport0
export VORN_SHIM_DEVICE="$device" VORN_SHIM_MODES=1 VORN_SHIM_REGISTRY="$dir/registry"
export VORN_SSH="$src/tests/remote/stand-in-ssh.sh $build"

# The serving vorn as the stand-in for ssh starts it: its pid and stderr kept in the folder of
# the run (VORN_TEST_RUN), the shim's log there too.
cat > "$dir/served-vorn" <<EOF
#!/bin/sh
echo \$\$ > "\$VORN_TEST_RUN/server.pid"
VORN_SHIM_LINES="\$VORN_TEST_RUN/lines.txt" ASAN_OPTIONS="\${ASAN_OPTIONS:-}:verify_asan_link_order=0" \\
    LD_PRELOAD="$shim" exec "$build/vorn" "\$@" 2>>"\$VORN_TEST_RUN/server.err"
EOF
chmod +x "$dir/served-vorn"
# For run in a client's script: a signal to the client (its parent), or to the serving vorn,
# whose end is then waited for, so the client's next line finds it gone.
cat > "$dir/signal-client.sh" <<'EOF'
kill -s "$1" "$PPID"
EOF
cat > "$dir/signal-server.sh" <<EOF
kill -s "\$1" "\$(cat "\$VORN_TEST_RUN/server.pid")"
. "$dir/wait.sh"
wait_gone "\$(cat "\$VORN_TEST_RUN/server.pid")"
EOF
# A second client while the first holds the port.
cat > "$dir/second.sh" <<EOF
mkdir -p second
VORN_TEST_RUN=\$PWD/second "$build/vorn" --batch --remote-vorn "$dir/served-vorn" --port "ssh:lab:$device" \\
    "$dir/one.txt" > second/out.txt 2>&1
echo \$? > second/code.txt
EOF
printf 'readbyte 0 0\n' > "$dir/one.txt"
# Waits for a process to end (gone, or a zombie nobody reaps), up to two minutes.
cat > "$dir/wait.sh" <<'EOF'
wait_gone() {
    i=0
    while [ $i -lt 1200 ]; do
        [ -e "/proc/$1" ] || return 0
        state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
        [ -z "$state" ] || [ "$state" = Z ] && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}
EOF
. "$dir/wait.sh"

failures=0
failed=0
fail() {
    echo "FAIL $name: $*" >&2
    for f in out.txt server.err lines.txt; do
        [ -s "$run/$f" ] && { echo "--- $f" >&2; cat "$run/$f" >&2; }
    done
    failed=1
}
counted() {
    failures=$((failures + failed))
    failed=0
}

# A client run in the folder $run: the script from stdin, relay options (or -), the exit code
# expected. Then the checks of the serving side's end.
client() {
    run=$dir/$1
    mkdir -p "$run"
    cat > "$run/script.txt"
    ssh_command=$VORN_SSH
    [ "$2" = - ] || ssh_command="$build/frame_relay $2 $VORN_SSH"
    # In a shell of its own, whose line about a client it saw killed goes nowhere.
    code=$(exec 2>/dev/null
        cd "$run" && VORN_TEST_RUN=$run VORN_SSH=$ssh_command "$build/vorn" --batch --remote-vorn "$dir/served-vorn" \
            --port "ssh:lab:$device" script.txt > out.txt 2>&1
        echo $?)
    [ "$code" = "$3" ] || fail "client exit $code, expected $3"
}

# The serving vorn ended, and its last steps on the port were the safe release: compatibility
# mode, the release, the close, once each, after an EPP mode (so there was one to leave).
served_end() {
    [ -s "$run/server.pid" ] || { fail "no serving vorn started"; return; }
    wait_gone "$(cat "$run/server.pid")" || { fail "the serving vorn did not end"; return; }
    lines=$run/lines.txt
    grep -q '^mode epp' "$lines" || fail "no EPP mode on the port: the case shows nothing"
    [ "$(tail -n 3 "$lines" | tr '\n' ' ')" = "mode compat release close " ] ||
        fail "the port was not given back the safe way: $(tail -n 6 "$lines" | tr '\n' ' ')"
    [ "$(grep -c '^release$' "$lines")" = 1 ] && [ "$(grep -c '^close$' "$lines")" = 1 ] ||
        fail "release or close not once each"
}

# NAME | relay options | expected client exit | what the serving side's stderr holds (- nothing)
# | script lines (\n between)
cases='normal end of the script|-|0|-|eppmode 0\nreadbyte 0 0\nwritebyte 0 5A\nreadbyte 0 0
connection cut at a reply after an EPP read|--cut-closes --cut-after 4|255|-|eppmode 0\nreadbyte 0 0\nreadbyte 0 0\nprint nigdy
connection cut after a request, so its reply finds nobody|--cut-after-request 8|255|polaczenie z klientem przerwane|eppmode 0\nreadbyte 0 0\nreadbyte 0 0\nprint nigdy
client killed at a line of its script|-|137|-|eppmode 0\nreadbyte 0 0\nrun sh @DIR@/signal-client.sh KILL\nprint nigdy
client ended by SIGTERM at a line of its script|-|143|-|eppmode 0\nreadbyte 0 0\nrun sh @DIR@/signal-client.sh TERM\nprint nigdy
client ended by SIGINT at a line of its script|-|130|-|eppmode 0\nreadbyte 0 0\nrun sh @DIR@/signal-client.sh INT\nprint nigdy
serving vorn ended by SIGTERM while it waits|-|255|-|eppmode 0\nreadbyte 0 0\nrun sh @DIR@/signal-server.sh TERM\nreadbyte 0 0
serving vorn ended by SIGHUP while it waits|-|255|-|eppmode 0\nreadbyte 0 0\nrun sh @DIR@/signal-server.sh HUP\nreadbyte 0 0'
n=0
while IFS='|' read -r name relay code says script; do
    n=$((n + 1))
    printf '%b\n' "$script" | sed "s|@DIR@|$dir|g" > "$dir/script$n.txt"
    client "case$n" "$relay" "$code" < "$dir/script$n.txt"
    served_end
    if [ "$says" = - ]; then
        [ -s "$run/server.err" ] && fail "the serving side said something"
    else
        grep -q "$says" "$run/server.err" || fail "the serving side did not say: $says"
    fi
    # The port is free again: a second run claims it and ends the same safe way.
    client "case$n-after" - 0 < "$dir/one.txt"
    grep -q '^claim$' "$run/lines.txt" 2>/dev/null && [ "$(tail -n 2 "$run/lines.txt" | tr '\n' ' ')" = "release close " ] ||
        fail "the second run did not claim the port and give it back"
    counted
done <<EOF
$cases
EOF
ran=$n

# The registry shows: a port held by a run in progress refuses a second one, with the busy
# message, and the first run ends normally and gives the port back.
name="a port held by a run in progress"
printf 'eppmode 0\nreadbyte 0 0\nrun sh %s/second.sh\nreadbyte 0 0\n' "$dir" > "$dir/held.txt"
client held - 0 < "$dir/held.txt"
served_end
[ "$(cat "$run/second/code.txt" 2>/dev/null)" = 255 ] || fail "the second run did not end with 255"
grep -q 'moze trzymac przebieg innego uzytkownika' "$run/second/out.txt" 2>/dev/null ||
    fail "the second run was not told the port is busy: $(cat "$run/second/out.txt" 2>/dev/null)"
counted
ran=$((ran + 1))

echo "$((ran - failures)) passed, $failures failed"
[ "$failures" = 0 ]

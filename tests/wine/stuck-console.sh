#!/usr/bin/env bash
# Ctrl-C while vorn.exe waits to write to a pipe nobody reads: vornhelper runs it with standard
# output on a Windows pipe of 4096 bytes and says when the pipe is full and a write waits; the
# test then sends SIGINT, which Wine turns into the console's Ctrl-C event. vorn.exe must end
# within the deadline with exit code 130, and what the pipe gives is an exact prefix of a
# complete run's output (nothing twice, nothing left out):
# - none: the pipe is read only once vorn.exe has ended: the end message is left out and
#   stderr counts what was dropped;
# - after: a reader comes back once the event was sent: the end message follows the prefix.
#   stuck-console.sh LOADER TREE        (WINEPREFIX set)
set -euo pipefail
loader=$1
tree=$2
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The script's name marks vorn.exe's process among the others.
script="stuck$(basename "$work" | tr -cd 'A-Za-z0-9').txt"
# 0x20000 rounds, some 13 MB: many times the console's buffer and the pipe, and more than
# vorn.exe prints in the moment the event takes to reach it once a reader is back.
printf ':top\nprint a line of the console that a stuck reader never takes\nloop 20000 top\n' > "$script"
vorn="Z:$(printf '%s' "$tree/vorn.exe" | tr / '\\')"
"$loader" "$tree/vorn.exe" --batch --port model:xsv300 "$script" </dev/null >full.txt 2>/dev/null
end=$'\r\nPrzerwano sygnalem 2\r\nBlad podczas wykonywania skryptu\r\n'
lost='vorn: error: Przerwano sygnalem 2; standardowe wyjscie nie przyjmuje danych, pominieto [0-9]+ B konca wydruku'
status=0
failed=0
fail() {
    echo "FAIL $*" >&2
    failed=1
}

# The process whose command line starts with vorn.exe and names the script.
vornPid() {
    local p words
    for p in /proc/[0-9]*; do
        { words=$(tr '\0' ' ' < "$p/cmdline"); } 2>/dev/null || continue
        case "$words" in
            *vorn.exe" "*"$script"*) case "${words%% *}" in *vorn.exe) echo "${p#/proc/}"; return 0 ;; esac ;;
        esac
    done
    return 1
}

for when in none after; do
    failed=0
    rm -f full.mark full.mark.sent out.bin
    "$loader" "$tree/vornhelper.exe" pipe "$when" full.mark out.bin "$vorn" --batch --port model:xsv300 "$script" \
        </dev/null >helper.txt 2>err.txt &
    helper=$!
    for _ in $(seq 600); do
        [ -e full.mark ] && break
        kill -0 "$helper" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -e full.mark ] || ! pid=$(vornPid); then
        fail "$when: vorn.exe never filled the pipe: $(tr -d '\r' < helper.txt)"
        wait "$helper" || true
        status=1
        continue
    fi
    kill -INT "$pid"
    touch full.mark.sent
    wait "$helper" || fail "$when: the helper failed"
    said=$(tr -d '\r' < helper.txt)
    [ "$said" = "exit: 130" ] || fail "$when: vorn.exe after Ctrl-C: $said, expected exit: 130"
    if grep -q 'Blad zapisu' err.txt; then fail "$when: the cut write was told as a console failure"; fi
    size=$(stat -c %s out.bin)
    prefix=out.bin
    if [ "$when" = after ]; then
        if tail -c ${#end} out.bin | cmp -s - <(printf '%s' "$end"); then
            size=$((size - ${#end}))
            head -c "$size" out.bin > prefix.bin
            prefix=prefix.bin
        else
            fail "$when: the output does not end with the end message: $(tail -c 80 out.bin | od -c | head -3)"
        fi
        if grep -Eq "$lost" err.txt; then fail "$when: bytes dropped while a reader read: $(cat err.txt)"; fi
    else
        grep -Eq "$lost" err.txt || fail "$when: stderr does not count the dropped bytes: $(cat err.txt)"
    fi
    if [ "$size" -ge "$(stat -c %s full.txt)" ] || ! cmp -s "$prefix" <(head -c "$size" full.txt); then
        fail "$when: the $size bytes before the end are not a prefix of the complete run's output"
    fi
    if [ "$failed" = 0 ]; then echo "ok   $when: ended by Ctrl-C in its stuck write, $size bytes exact"; else status=1; fi
done
exit $status

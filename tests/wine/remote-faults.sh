#!/usr/bin/env bash
# The faults of the Windows build's port on another machine that a case file cannot show,
# through the stand-in for Windows' OpenSSH client (vornssh.exe beside vorn.exe):
# - a client named by VORN_SSH in a folder with a blank, in double quotes;
# - a serving side of another wire version (vornhelper answering the greeting as version 99):
#   both versions named, exit 255 (this build's own number is not written here);
# - an ssh that never hears from its host (vornssh --hang) is ended with the client, by
#   Ctrl-C (exit 130) and by a hard kill (exit 137): the client's job object takes it along.
#   The stand-in writes its process id and waits ten minutes; vornhelper then waits up to 60 s
#   for that process to end and says whether it did.
#   remote-faults.sh LOADER TREE        (WINEPREFIX set)
set -euo pipefail
loader=$1
tree=$2
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'readbyte 0 0\n' > one.txt
status=0

set +e
out=$(VORN_SSH=vornssh "$loader" "$tree/vorn.exe" --batch --remote-vorn vornhelper --port ssh:lab:model:xsv300 one.txt \
      </dev/null 2>/dev/null)
code=$?
set -e
case "$out" in
    *"niezgodne wersje protokolu portu zdalnego: tutaj "*" (vorn "*"), na lab 99 (vorn 0.9)"*) echo "ok   another wire version is named" ;;
    *) echo "FAIL version mismatch not told: $out" >&2; status=1 ;;
esac
[ "$code" = 255 ] || { echo "FAIL version mismatch: exit $code, expected 255" >&2; status=1; }

# A client in a folder with a blank, named in double quotes (as in C:\Program Files).
mkdir -p "with blank"
cp "$tree/vornssh.exe" "with blank/"
set +e
out=$(VORN_SSH="\"$work/with blank/vornssh.exe\"" "$loader" "$tree/vorn.exe" --batch --remote-vorn "$tree/vorn.exe" \
      --port ssh:lab:model:xsv300 one.txt </dev/null 2>&1 | tr -d '\r')
code=$?
set -e
if [ "$code" = 0 ] && [ "$out" = "$(printf 'Uruchamiam skrypt: one.txt\n\treadbyte Adr= 0 do 0 data= 00= 0(dec)')" ]; then
    echo "ok   a quoted client path with a blank is one word"
else
    echo "FAIL quoted client path: exit $code, output: $out" >&2
    status=1
fi

for end in INT:130 KILL:137; do
    sig=${end%%:*}
    expected=${end##*:}
    rm -f hang.pid
    VORN_SSH="vornssh --hang hang.pid" "$loader" "$tree/vorn.exe" --port ssh:lab:model:xsv300 one.txt \
        </dev/null >out.txt 2>err.txt &
    client=$!
    for _ in $(seq 600); do
        [ -e hang.pid ] && break
        kill -0 "$client" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -e hang.pid ]; then
        echo "FAIL SIG$sig: the stand-in never started" >&2
        cat out.txt err.txt >&2
        kill -KILL "$client" 2>/dev/null || true
        wait "$client" 2>/dev/null || true
        status=1
        continue
    fi
    kill -"$sig" "$client"
    set +e
    # The shell's own line about the job it saw killed stays out of the output.
    { wait "$client"; } 2>/dev/null
    code=$?
    set -e
    [ "$code" = "$expected" ] || { echo "FAIL SIG$sig: the client ended with $code, expected $expected" >&2; status=1; }
    left=$("$loader" "$tree/vornhelper.exe" wait "$(tr -d '\r\n' < hang.pid)" 60000 </dev/null | tr -d '\r')
    if [ "$left" = ended ]; then
        echo "ok   SIG$sig: the ssh that got no answer ended with the client"
    else
        echo "FAIL SIG$sig: the ssh of the client is still $left" >&2
        status=1
    fi
done
exit $status

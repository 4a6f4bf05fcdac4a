#!/bin/sh
# A port trace made through ssh is the file a run on that machine writes, byte for byte (the
# same accesses, folding and script lines), for every kind of board operation, for emulated
# blocks whose records go ahead of their reply, for a fatal end there and a signal here; it
# plays back here, and a recording played there answers as it does here.
#   trace_test.sh BUILD SOURCE
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
vorn=$build/vorn
ssh="$src/tests/remote/stand-in-ssh.sh $build"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
failed=0
fail() { echo "FAIL $*" >&2; status=1; failed=1; }
# Messages that name the port setting name it as each run was given it.
same_out() { [ "$(sed 's/portu [^ ]* (adres/portu P (adres/' "$1")" = "$(sed 's/portu [^ ]* (adres/portu P (adres/' "$2")" ]; }
here() { (cd "$dir" && "$vorn" --batch "$@" </dev/null); }
there() { (cd "$dir" && VORN_SSH="$ssh" "$vorn" --batch "$@" </dev/null); }

perl -e 'print map { chr(($_ * 7 + 3) % 256) } 0 .. 65535' > "$dir/block.bin"
{ printf '\377\377\377\377\125\231\252\146'; head -c 218968 /dev/zero; } > "$dir/d.cfg"

# name|model setting|extra option|script (lines split at ';')|expected exit code
while IFS='|' read -r name model option script code; do
    failed=0
    echo "$script" | tr ';' '\n' > "$dir/s.txt"
    set -- ${option:+"$option"}
    here --port "$model" "$@" --trace here.trace s.txt > "$dir/here.out" 2>"$dir/here.err"
    got=$?
    [ "$got" = "$code" ] || fail "$name: here exit $got, expected $code"
    there --port "ssh:lab:$model" "$@" --trace there.trace s.txt > "$dir/there.out" 2>"$dir/there.err"
    got=$?
    [ "$got" = "$code" ] || { fail "$name: through ssh exit $got, expected $code"; cat "$dir/there.err" >&2; }
    same_out "$dir/here.out" "$dir/there.out" || fail "$name: stdout differs through ssh"
    if ! cmp -s "$dir/here.trace" "$dir/there.trace"; then
        fail "$name: the trace differs through ssh"
        diff "$dir/here.trace" "$dir/there.trace" | head -20 >&2
    fi
    # The recording made through ssh plays back here; the one made here plays there.
    here --strict --port replay:there.trace "$@" s.txt > "$dir/replay.out" 2>"$dir/replay.err"
    got=$?
    [ "$got" = "$code" ] || { fail "$name: the trace made through ssh played here: exit $got"; cat "$dir/replay.err" >&2; }
    same_out "$dir/here.out" "$dir/replay.out" || fail "$name: the trace made through ssh played here: stdout"
    there --strict --port "ssh:lab:replay:$dir/here.trace" "$@" s.txt > "$dir/replay.out" 2>"$dir/replay.err"
    got=$?
    [ "$got" = "$code" ] || { fail "$name: the trace played there: exit $got"; cat "$dir/replay.err" >&2; }
    same_out "$dir/here.out" "$dir/replay.out" || fail "$name: the trace played there: stdout"
    [ $failed = 1 ] || echo "ok   $name"
done <<CASES
hardware epp|model:xsv300||eppmode 0;writeblock block.bin 0 FFFF;readblock r.bin 0 FFFF;writebyte 10 5A;readbyte 10 10;waitbit1 2 10 100;waitbit0 1 10 50|0
emulated epp, records ahead of their reply|model:xsv300||eppmode 3;writeblock block.bin 0 FFFF;readblock r.bin 0 FFFF;readbyte 0 3|0
32-bit words|model:xsv300||eppmode 4;writeblock block.bin 100 10FF;readblock r.bin 100 10FF|0
configuration in emulated epp|model:xsv300||eppmode 3;config d|0
xsb nibbles|model:xsb||eppmode 10;writeblock block.bin 0 3FF;readblock r.bin 0 3FF;readbyte 5 6|0
mode set through the ecr|model:xsv300,ecr-mode=0|--ecr-base=778|eppmode 0;ver;readbyte 0 1|0
a fatal end on the other machine|model:xsv300,epptimeout||eppmode 0;config d;print nigdy|255
CASES

# A recording played there that the run leaves unfinished is told here and fails --strict.
printf 'eppmode 0\nreadbyte 0 1\n' > "$dir/long.txt"
printf 'eppmode 0\nver\n' > "$dir/short.txt"
here --port model:xsv300 --trace long.trace long.txt > /dev/null 2>&1
there --strict --port "ssh:lab:replay:$dir/long.trace" short.txt > /dev/null 2>"$dir/short.err"
got=$?
[ "$got" = 1 ] || fail "an unfinished replay there: exit $got, expected 1"
grep -q 'skonczylo sie przed jego koncem' "$dir/short.err" || { fail "an unfinished replay there is not told"; cat "$dir/short.err" >&2; }

# A signal here between requests: the port there given back, and that in the trace, as here.
printf 'eppmode 0\nver\nrun sh kill.sh\nprint nigdy\n' > "$dir/sig.txt"
echo 'kill -INT $PPID' > "$dir/kill.sh"
here --port model:xsv300,ecr-mode=0 --ecr-base=778 --trace here.trace sig.txt > "$dir/here.out" 2>&1
there --port ssh:lab:model:xsv300,ecr-mode=0 --ecr-base=778 --trace there.trace sig.txt > "$dir/there.out" 2>&1
grep -q 'Przerwano sygnalem 2' "$dir/here.out" || fail "a signal here: the run made here did not end by it"
grep -q 'Przerwano sygnalem 2' "$dir/there.out" || fail "a signal here: the run through ssh did not end by it"
grep -q 'release' "$dir/here.trace" || fail "a signal here: no release in the trace made here"
if ! cmp -s "$dir/here.trace" "$dir/there.trace"; then
    fail "a signal here: the trace differs through ssh"
    diff "$dir/here.trace" "$dir/there.trace" >&2
fi
exit $status

#!/bin/sh
# The ssh: port through the real OpenSSH: an sshd of this test's own on a high port of
# localhost (throwaway host and user keys, its own config, in the foreground), every transcript
# case's model port moved to it; then a serving side of another wire version.
#   sshd_test.sh BUILD SOURCE
set -eu
build=$1
src=$2
dir=$(mktemp -d)
sshd_pid=
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || { echo "no sshd: tools/install-deps test installs openssh-server" >&2; exit 1; }
command -v ssh >/dev/null || { echo "no ssh: tools/install-deps test installs openssh-client" >&2; exit 1; }
# sshd run by root wants its privilege separation folder, which the Debian service makes.
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then mkdir -p /run/sshd && chmod 755 /run/sshd; fi
ssh-keygen -q -t ed25519 -N "" -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$dir/user_key"
cp "$dir/user_key.pub" "$dir/authorized_keys"
# A free port: the first of a few that sshd can listen on.
port=
for p in 42022 43022 44022 45022 46022; do
    cat > "$dir/sshd_config" <<CFG
Port $p
ListenAddress 127.0.0.1
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
LogLevel ERROR
CFG
    "$sshd" -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
    sshd_pid=$!
    cat > "$dir/ssh_config" <<CFG
Host lab
  HostName 127.0.0.1
  Port $p
  User $(id -un)
  IdentityFile $dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $dir/known_hosts
  StrictHostKeyChecking no
  BatchMode yes
  ConnectTimeout 60
  LogLevel ERROR
CFG
    # Waits for the event (a login answers), up to a minute.
    i=0
    while [ $i -lt 600 ]; do
        if ssh -F "$dir/ssh_config" -T lab true 2>/dev/null; then port=$p; break; fi
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
    done
    [ -n "$port" ] && break
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=
done
if [ -z "$port" ]; then
    echo "sshd did not start:" >&2
    cat "$dir/sshd.log" >&2
    exit 1
fi
export VORN_REMOTE_VORN="$build/vorn"
status=0
"$build/transcript_runner" --vorn "$build/vorn" --tools-dir "$build" --port-ssh "ssh -F $dir/ssh_config" \
    "$src"/tests/transcripts/*.case || status=1

# Another wire version on the serving side: both versions named, exit 255.
printf 'readbyte 0 0\n' > "$dir/one.txt"
set +e
out=$(cd "$dir" && VORN_SSH="$src/tests/remote/other-version.sh" "$build/vorn" --batch --port ssh:lab:model:xsv300 one.txt 2>/dev/null)
code=$?
set -e
case "$out" in
    *"niezgodne wersje protokolu portu zdalnego: tutaj "[0-9]*" (vorn "*"), na lab 99 (vorn 0.9)"*) ;;
    *) echo "version mismatch not told: $out" >&2; status=1 ;;
esac
[ "$code" = 255 ] || { echo "version mismatch: exit $code, expected 255" >&2; status=1; }
exit $status

#!/bin/busybox sh
# /init of the test guest: loads the parallel-port drivers, runs every case of the stage the
# kernel command line names (vorn.stage=1 or 2) against /dev/parport0 and prints each result
# on the serial console for the host to parse; compares each run with the host's run of the
# same case on the model (expected/: console output, exit code, files) and leaves QEMU through
# isa-debug-exit with the number of failures, so QEMU's exit code is 2 * failures + 1.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp && mount -t tmpfs tmp /tmp
dmesg -n 1
export PATH=/bin:/vorn

stage=$(sed -n 's/.*vorn\.stage=\([0-9]*\).*/\1/p' /proc/cmdline)
failures=0

# The parport_pc probe at 0x378 as the driver finds it (the host checks the modes).
insmod /lib/mod/parport.ko && insmod /lib/mod/parport_pc.ko io=0x378 irq=7 && insmod /lib/mod/ppdev.ko || failures=$((failures + 1))
echo "@@modes $(cat /proc/sys/dev/parport/parport0/modes 2>/dev/null)"

# A marker on the data register before each case, so the host finds the case's accesses in
# QEMU's trace of the port: A5 5A and the case's number. Only the first stage writes it: in
# the second the data register is the board's.
marker() {
  [ "$stage" = 1 ] || return 0
  for byte in 245 132 "$(printf %o "$1")"; do
    printf "\\$byte" | dd of=/dev/port bs=1 seek=888 count=1 2>/dev/null
  done
}

# Polls (tenths of a second, at most $1) until no vorn runs; one left a zombie by the relay
# that started it counts as ended.
served_gone() {
  i=0
  while [ "$i" -lt "$1" ]; do
    running=0
    for p in $(pidof vorn); do
      [ "$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | cut -c1)" = Z ] || running=1
    done
    [ "$running" = 0 ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

n=0
for dir in /cases/$stage-*; do
  [ -d "$dir" ] || continue
  n=$((n + 1))
  name=${dir##*/}
  work=/tmp/$name
  cp -r "$dir" "$work" && cd "$work" || { failures=$((failures + 1)); continue; }
  args=""
  [ -f trace ] && args="--trace vorn.trace"
  [ -f before.sh ] && . ./before.sh
  marker "$n"
  start=$(cut -d' ' -f1 /proc/uptime)
  port=/dev/parport0
  if [ -f ssh ]; then
    port=ssh:lab:/dev/parport0
    export VORN_SSH="frame_relay $(cat ssh) /vorn/stand-in-ssh.sh /vorn"
  fi
  timeout 60 vorn --port "$port" $args script.txt </dev/null >stdout.txt 2>stderr.txt
  rc=$?
  end=$(cut -d' ' -f1 /proc/uptime)
  served=ended
  if [ -f ssh ]; then
    unset VORN_SSH
    served_gone 600 || served="the serving vorn did not end"
  fi
  [ -f after.sh ] && . ./after.sh
  echo "@@case $name $n rc=$rc start=$start end=$end"
  base64 stdout.txt | sed 's/^/@@out /'
  [ -f files ] && for f in $(cat files); do
    if [ -f "$f" ]; then echo "@@file $f $(md5sum < "$f" | cut -d' ' -f1)"; else echo "@@file $f missing"; fi
  done
  [ -f vorn.trace ] && sed 's/^/@@trace /' vorn.trace
  verdict=equal
  [ "$served" = ended ] || verdict=$served
  [ "$rc" = "$(cat expected/rc)" ] || verdict="exit code $rc, expected $(cat expected/rc)"
  cmp -s stdout.txt expected/stdout.txt || verdict="$verdict; console output differs"
  [ -f files ] && for f in $(cat files); do cmp -s "$f" "expected/$f" || verdict="$verdict; $f differs"; done
  [ "$verdict" = equal ] || failures=$((failures + 1))
  echo "@@verdict $name $verdict"
  sed 's/^/@@err /' stderr.txt
  echo "@@end $name"
  cd /
done
echo "@@done $n"
marker 0
[ "$failures" -gt 120 ] && failures=120
printf "\\$(printf %o "$failures")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
# Not reached while isa-debug-exit is there.
poweroff -f

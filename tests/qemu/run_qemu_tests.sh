#!/usr/bin/env bash
# vorn against the kernel's real parallel-port drivers (parport, parport_pc, ppdev, lp) in a
# QEMU guest, software emulation only (no /dev/kvm needed):
#   stage 1: QEMU's own ISA port at 0x378 with nothing behind it; QEMU's trace of the port's
#            I/O is compared with vorn's --trace, which then replays on the host;
#   stage 2, 3: QEMU's parallel backend on a host ppdev device that the ppdev stand-in,
#            preloaded into QEMU, answers with the XSV300 (2) or XSB (3) board model, so the
#            guest's drivers talk to a board.
# Every case of cases.txt runs in the guest and on the host (board model); output, exit code
# and files must be equal. The guest kernel is Debian's linux-image-amd64, fetched with
# apt-get download into the work folder (kept there for the next run), never installed.
#   run_qemu_tests.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -uo pipefail
src=$1
build=$2
work=$3
here=$src/tests/qemu
guest_timeout=${VORN_QEMU_TIMEOUT:-150}

fail() { echo "qemu test: $*" >&2; exit 1; }
for tool in qemu-system-x86_64 cpio xz dpkg-deb apt-get apt-cache base64 md5sum timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps test)"
done
busybox=/bin/busybox
[ -x "$busybox" ] || fail "busybox-static is missing"
ldd "$busybox" >/dev/null 2>&1 && fail "$busybox is not the static busybox (busybox-static)"
for f in vorn vorn-promgen frame_relay libvorn_ppdev_shim.so; do [ -e "$build/$f" ] || fail "$build/$f is not built"; done

mkdir -p "$work"
work=$(cd "$work" && pwd)

# ---- The guest kernel and modules, fetched once.
kdir=$work/kernel
if [ ! -s "$kdir/vmlinux" ]; then
  rm -rf "$kdir" && mkdir -p "$kdir"
  pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -q >/dev/null 2>&1
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  fi
  [ -n "$pkg" ] || fail "apt-cache knows no linux-image-amd64 (run apt-get update)"
  download() { (cd "$kdir" && apt-get download -q -o APT::Sandbox::User=root "$pkg" >download.log 2>&1); }
  # Package lists older than the mirror name a version it no longer has: once more after an update.
  if ! download && [ "$(id -u)" -eq 0 ]; then
    apt-get update -q >/dev/null 2>&1
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    download
  fi
  ls "$kdir"/"$pkg"_*.deb >/dev/null 2>&1 || fail "apt-get download $pkg: $(tail -3 "$kdir/download.log")"
  dpkg-deb -x "$kdir"/"$pkg"_*.deb "$kdir/x" || fail "dpkg-deb -x $pkg"
  vmlinuz=$(ls "$kdir"/x/boot/vmlinuz-* | head -1)
  # The bzImage's XZ payload, unpacked here: decompressing it under TCG costs seconds, and the
  # plain ELF boots through its PVH entry point.
  offset=$(LC_ALL=C grep -aobUP '\xfd7zXZ\x00' "$vmlinuz" | head -1 | cut -d: -f1)
  [ -n "$offset" ] || fail "no XZ payload in $vmlinuz"
  tail -c +$((offset + 1)) "$vmlinuz" | xz -dc --single-stream > "$kdir/vmlinux.tmp" 2>/dev/null
  [ -s "$kdir/vmlinux.tmp" ] || fail "could not unpack $vmlinuz"
  mkdir -p "$kdir/mod"
  for m in parport/parport parport/parport_pc char/ppdev char/lp; do
    cp "$(ls -d "$kdir"/x/lib/modules/*/kernel/drivers)/$m.ko" "$kdir/mod/" || fail "module $m missing in $pkg"
  done
  rm -rf "$kdir/x" "$kdir"/*.deb
  mv "$kdir/vmlinux.tmp" "$kdir/vmlinux"
fi

# ---- The cases, split into one folder each.
cases=$work/cases
rm -rf "$cases" "$work/host" "$work/results" && mkdir -p "$cases" "$work/host" "$work/results"
awk -v out="$cases" -v src="$src" '
  /^#/ && section == "" { next }
  /^=== / { name = $2; dir = out "/" name; system("mkdir -p " dir); section = ""; next }
  name == "" { next }
  /^--- / {
    key = $2; rest = $0; sub(/^--- [^ ]+ ?/, "", rest)
    if (key == "stdout") { section = dir "/expected-stdout"; printf "" > section; next }
    if (key == "script" || key == "before" || key == "after") { section = dir "/" key (key == "script" ? ".txt" : ".sh"); printf "" > section; next }
    if (key == "file") { section = dir "/" rest; printf "" > section; next }
    if (key == "append") { while ((getline line < (src "/" rest)) > 0) print line >> section; close(src "/" rest); next }
    section = ""
    if (key == "trace") { printf "" > (dir "/trace"); next }
    if (key == "copy") { system("cp " src "/examples/" rest " " dir "/"); next }
    print rest > (dir "/" key); close(dir "/" key); next
  }
  section != "" && !($0 == "" && last_blank) { print >> section }
' "$here/cases.txt"
# Blank lines between cases end a section; drop the trailing ones.
for f in "$cases"/*/*.txt "$cases"/*/*.sh "$cases"/*/expected-stdout; do [ -f "$f" ] && sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$f"; done
for d in "$cases"/*/; do
  if [ -f "$d/input" ]; then
    n=$(cat "$d/input")
    for i in $(seq 0 255); do printf "\\$(printf %o "$i")"; done > "$work/bytes256"
    : > "$d/in.bin"
    while [ "$(stat -c %s "$d/in.bin")" -lt "$n" ]; do cat "$work/bytes256" >> "$d/in.bin"; done
    truncate -s "$n" "$d/in.bin"
  fi
done

# ---- The same cases on the host, against the model: what the guest compares its runs with.
for d in "$cases"/*/; do
  name=$(basename "$d")
  h=$work/host/$name
  cp -r "$d" "$h"
  spec=$(cat "$d/spec")
  if [ "$spec" = shim-held ]; then
    (cd "$h" && LD_PRELOAD="$build/libvorn_ppdev_shim.so" VORN_SHIM_DEVICE=/dev/parport0 VORN_SHIM_HELD=lp \
       "$build/vorn" --port /dev/parport0 script.txt </dev/null >stdout.txt 2>stderr.txt; echo $? > rc)
  elif [ -f "$d/ssh" ]; then
    (cd "$h" && VORN_SSH="$build/frame_relay $(cat "$d/ssh") $src/tests/remote/stand-in-ssh.sh $build" \
       "$build/vorn" --port "ssh:lab:$spec" script.txt </dev/null >stdout.txt 2>stderr.txt; echo $? > rc)
  else
    (cd "$h" && PATH="$build:$PATH" VORN_PROMGEN=vorn-promgen "$build/vorn" --port "$spec" script.txt </dev/null >stdout.txt 2>stderr.txt; echo $? > rc)
  fi
done
for d in "$cases"/*/; do
  name=$(basename "$d")
  h=$work/host/$name
  mkdir -p "$d/expected"
  if [ -f "$d/expected-stdout" ]; then sed 's/\\t/\t/g' "$d/expected-stdout" > "$d/expected/stdout.txt"; else cp "$h/stdout.txt" "$d/expected/"; fi
  cp "$h/rc" "$d/expected/"
  [ -f "$d/files" ] && for f in $(cat "$d/files"); do [ -f "$h/$f" ] && cp "$h/$f" "$d/expected/"; done
done

# ---- The initramfs: busybox, the modules, vorn, vorn-promgen and the remote tests' relay with
# their libraries, and the stand-in for ssh.
root=$work/root
rm -rf "$root" && mkdir -p "$root"/{bin,vorn,lib/mod,proc,sys,dev,tmp}
cp "$busybox" "$root/bin/busybox"
cp "$kdir"/mod/*.ko "$root/lib/mod/"
cp "$here/guest_init.sh" "$root/init" && chmod +x "$root/init"
cp "$src/tests/remote/stand-in-ssh.sh" "$root/vorn/"
for exe in vorn vorn-promgen frame_relay; do
  cp "$build/$exe" "$root/vorn/"
  for lib in $(ldd "$build/$exe" | grep -o '/[^ ]*\.so[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")" && cp -L "$lib" "$root$lib"
  done
done
cp -r "$cases" "$root/cases"
for d in "$root"/cases/*/; do echo "export VORN_PROMGEN=vorn-promgen" | cat - "$d/before.sh" 2>/dev/null > "$d/b" ; mv "$d/b" "$d/before.sh"; done
(cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1 > "$work/initrd.gz") || fail "cpio"

# ---- The guests, all at once.
qemu_common=(-machine pc -accel tcg -m 256 -nographic -no-reboot -net none -parallel none
             -kernel "$kdir/vmlinux" -initrd "$work/initrd.gz"
             -device isa-debug-exit,iobase=0xf4,iosize=4)
boot() {  # boot STAGE CHARDEV [environment...]
  local stage=$1 chardev=$2
  shift 2
  env "$@" timeout "$guest_timeout" qemu-system-x86_64 "${qemu_common[@]}" \
    -append "console=ttyS0 quiet loglevel=1 panic=-1 vorn.stage=$stage" \
    -chardev "$chardev" -device isa-parallel,chardev=pp,iobase=0x378,irq=7 \
    -trace "parallel_ioport_*,file=$work/results/trace-$stage.txt" \
    </dev/null >"$work/results/console-$stage.txt" 2>"$work/results/qemu-$stage.txt"
  echo $? > "$work/results/rc-$stage"
}
t0=$(date +%s.%N)
boot 1 null,id=pp &
for stage in 2 3; do
  model=model:xsv300
  [ "$stage" = 3 ] && model=model:xsb
  boot "$stage" "parallel,id=pp,path=$work/host-parport$stage" LD_PRELOAD="$build/libvorn_ppdev_shim.so" \
    VORN_SHIM_DEVICE="$work/host-parport$stage" VORN_SHIM_MODEL="$model" VORN_SHIM_COUNTS="$work/results/shim-$stage.txt" &
done

wait
t1=$(date +%s.%N)

# ---- Results.
passed=0
failed=0
check() {  # check WHAT CONDITION-RESULT(0 = good) [detail]
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1${3:+: $3}"; fi
}
for stage in 1 2 3; do
  rc=$(cat "$work/results/rc-$stage")
  # A guest that runs out of time says so as a fault of the emulation's speed, not of vorn.
  if [ "$rc" = 124 ]; then
    check "stage $stage: the guest did not finish within $guest_timeout s (QEMU's software emulation, slow on a loaded machine; VORN_QEMU_TIMEOUT raises the bound)" 1 \
      "$(tail -3 "$work/results/console-$stage.txt" | tr -d '\r')"
    continue
  fi
  check "stage $stage: the guest ran every case and found each equal to the model's (QEMU exit code $rc: $(( (rc - 1) / 2 )) failed)" "$([ "$rc" = 1 ] && echo 0 || echo 1)" \
    "$(tail -5 "$work/results/console-$stage.txt" | tr -d '\r'; cat "$work/results/qemu-$stage.txt" | grep -v parallel_ioport | tail -3)"
done
modes1=$(tr -d '\r' < "$work/results/console-1.txt" | sed -n 's/.*@@modes //p')
modes2=$(tr -d '\r' < "$work/results/console-2.txt" | sed -n 's/.*@@modes //p')
check "stage 1: parport_pc finds QEMU's port without EPP (modes: $modes1)" "$([ "$modes1" = "PCSPP,TRISTATE" ] && echo 0 || echo 1)"
check "stage 2: parport_pc finds EPP on the port with the board behind it (modes: $modes2)" "$([[ "$modes2" == *EPP* ]] && echo 0 || echo 1)"

# Splits a console log into results/STAGE-NN-name/{stdout.txt,rc,files,vorn.trace,index,time}.
for stage in 1 2 3; do
  tr -d '\r' < "$work/results/console-$stage.txt" | awk -v out="$work/results" '
    /^@@case / { name = $2; dir = out "/" name; system("mkdir -p " dir); split($4, a, "="); print a[2] > (dir "/rc");
                 print $3 > (dir "/index"); split($5, s, "="); split($6, e, "="); print e[2] - s[2] > (dir "/time");
                 printf "" > (dir "/out.b64"); printf "" > (dir "/files"); next }
    name == "" { next }
    /^@@out / { sub(/^@@out /, ""); print >> (dir "/out.b64"); next }
    /^@@file / { sub(/^@@file /, ""); print >> (dir "/files"); next }
    /^@@trace / { sub(/^@@trace /, ""); print >> (dir "/vorn.trace"); next }
    /^@@end / { name = "" }
  '
done

# The tokens of QEMU's trace between the markers of case INDEX: R1:d8, W2:14, ...
qemu_block() {
  sed -n 's/.*parallel_ioport_\(read\|write\) [a-z]* \[[A-Z]*\] addr 0x\(..\) val 0x\(..\).*/\1 \2 \3/p' "$work/results/trace-1.txt" |
    awk -v want="$1" '
      { t = ($1 == "read" ? "R" : "W") substr($2, 2) ":" $3 }
      t == "W0:a5" { m1 = NR; next }
      t == "W0:5a" && m1 == NR - 1 { m2 = NR; next }
      m2 == NR - 1 && t ~ /^W0:/ { idx = index("0123456789abcdef", substr(t, 4, 1)) * 16 + index("0123456789abcdef", substr(t, 5, 1)) - 17
                                   inside = (idx == want + 0); next }
      inside { printf "%s ", t }'
}
# vorn'"'"'s trace as the accesses it makes through ppdev: the claim (the driver'"'"'s 0x0C and
# interrupt bit, the data lines made outputs, the idle value), one port access per register
# access (a control read is the driver'"'"'s copy; the direction bit goes through PPDATADIR);
# EPP cycles, which the kernel emulates on a port without EPP, match any accesses. The driver
# clears the port's EPP timeout flag after a timed-out cycle and reports only a short call, so
# the backend shows the flag in the first status read after EPP cycles: there the port itself
# may read with bit 0 clear.
# vorn's trace one access a line: the header and script-line markers left out, repeats
# ("... x5") and groups ("lib loop n=2 { W 37A * ; R 379 -> 48 } 04 24") written out.
unfolded_trace() {
  awk '
    /^#/ || /^@/ || NF == 0 { next }
    $2 == "loop" { n = substr($3, 3) + 0; open = 0; shut = 0
      for (i = 1; i <= NF; i++) { if ($i == "{") open = i; if ($i == "}") shut = i }
      items = 0; cur = ""
      for (i = open + 1; i < shut; i++) {
        if ($i == ";") { item[++items] = cur; cur = ""; continue }
        cur = (cur == "" ? $i : cur " " $i) }
      item[++items] = cur
      for (k = 0; k < n; k++) for (j = 1; j <= items; j++) {
        t = item[j]; if (t ~ /\*$/) sub(/\*$/, $(shut + 1 + k), t); print $1 " " t }
      next }
    $NF ~ /^x[0-9]+$/ { n = substr($NF, 2) + 0; $NF = ""; sub(/ $/, ""); for (k = 0; k < n; k++) print; next }
    { print }' "$1"
}

expected_regex() {
  unfolded_trace "$1" | awk '
    function hex(t,   v, i) { v = 0; t = tolower(t); for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1; return v }
    function emit(v) { printf "W2:%02x ", v }
    BEGIN { printf "^W2:1c W2:1c W2:1c W2:14 "; low = 4; dir = 0 }
    $2 == "W" && $3 == "37A" { v = hex($4); d = int(v / 32) % 2 * 32; l = v % 16
      if (d != dir) { dir = d; emit(low + 16 + dir); if (l == low) next }
      low = l; emit(low + 16 + dir); next }
    $2 == "W" && $3 == "378" { printf "W0:%s ", tolower($4); next }
    $2 == "R" && $3 == "378" { printf "R0:%s ", tolower($5); next }
    $2 == "R" && $3 == "379" { v = hex($5)
      if (epp && v % 2 == 1) printf "R1:(%s|%02x) ", tolower($5), v - 1; else printf "R1:%s ", tolower($5)
      epp = 0; next }
    $2 == "R" && $3 == "37A" { next }
    $2 == "release" { next }
    $3 ~ /^37[B-F]$/ { epp = 1 }
    { printf "([^ ]+ )*" }
    END { printf "$" }'
}

for d in "$cases"/*/; do
  name=$(basename "$d")
  r=$work/results/$name
  h=$work/host/$name
  if [ ! -f "$r/rc" ]; then check "$name ran in the guest" 1; continue; fi
  base64 -d "$r/out.b64" > "$r/stdout.txt" 2>/dev/null
  check "$name: exit code (guest $(cat "$r/rc"), model $(cat "$h/rc"))" "$(cmp -s "$r/rc" "$h/rc"; echo $?)"
  want=$h/stdout.txt
  if [ -f "$d/expected-stdout" ]; then
    # QEMU's own port is no board model: the case gives the output the port's answers make.
    sed 's/\\t/\t/g' "$d/expected-stdout" > "$h/expected-stdout.txt"
    want=$h/expected-stdout.txt
  fi
  check "$name: console output equals the expected one" "$(cmp -s "$r/stdout.txt" "$want"; echo $?)" \
    "$(diff "$want" "$r/stdout.txt" | head -20)"
  if [ -f "$d/files" ]; then
    for f in $(cat "$d/files"); do
      want=$( [ -f "$h/$f" ] && md5sum < "$h/$f" | cut -d' ' -f1 || echo missing)
      got=$(awk -v f="$f" '$1 == f { print $2 }' "$r/files")
      check "$name: $f equals the model's" "$([ "$want" = "$got" ] && echo 0 || echo 1)" "guest $got, model $want"
    done
  fi
  if [ -f "$d/within" ]; then
    t=$(cat "$r/time")
    check "$name: ends within $(cat "$d/within") s (took $t s)" "$(awk -v t="$t" -v w="$(cat "$d/within")" 'BEGIN { print (t <= w) ? 0 : 1 }')"
  fi
  if [ -f "$d/trace" ]; then
    block=$(qemu_block "$(cat "$r/index")")
    re=$(expected_regex "$r/vorn.trace")
    check "$name: QEMU's trace of the port shows vorn's accesses and nothing after the release" \
      "$([[ "$block" =~ $re ]] && echo 0 || echo 1)" "QEMU: $block
vorn: $(tr '\n' ';' < "$r/vorn.trace")"
    # The guest's recording, made through ppdev under the kernel's drivers, played back here:
    # the same console, exit code and files as in the guest, with no port at all.
    p=$work/replay/$name
    rm -rf "$p" && mkdir -p "$work/replay" && cp -r "$d" "$p"
    (cd "$p" && PATH="$build:$PATH" VORN_PROMGEN=vorn-promgen "$build/vorn" --port "replay:$r/vorn.trace" script.txt \
       </dev/null >stdout.txt 2>stderr.txt; echo $? > rc)
    check "$name: the guest's recording replays on the host (exit code $(cat "$p/rc"), guest $(cat "$r/rc"))" \
      "$(cmp -s "$p/rc" "$r/rc" && cmp -s "$p/stdout.txt" "$r/stdout.txt"; echo $?)" \
      "$(diff "$r/stdout.txt" "$p/stdout.txt" | head -10; head -5 "$p/stderr.txt")"
    if [ -f "$d/files" ]; then
      for f in $(cat "$d/files"); do
        want=$(awk -v f="$f" '$1 == f { print $2 }' "$r/files")
        got=$( [ -f "$p/$f" ] && md5sum < "$p/$f" | cut -d' ' -f1 || echo missing)
        check "$name: $f of the replay equals the guest's" "$([ "$want" = "$got" ] && echo 0 || echo 1)" "guest $want, replay $got"
      done
    fi
  fi
done

echo "qemu: stages took $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s; $passed checks passed, $failed failed"
[ "$failed" = 0 ]

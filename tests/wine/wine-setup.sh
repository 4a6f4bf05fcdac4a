#!/usr/bin/env bash
# Fixture of the Wine tests: configures and builds the two Windows cross trees (presets win64
# and win32), makes a Wine prefix in the Linux build tree and starts its wineserver, then
# proves that each architecture's Windows programs really run (their output, not the exit
# code: a 32-bit exe under a Wine without 32-bit support exits 0 having done nothing).
#   wine-setup.sh SOURCE_DIR WINE_PREFIX
set -euo pipefail
src=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
wine_dir=/usr/lib/wine

for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix script; do
  command -v "$tool" >/dev/null || { echo "wine-setup: $tool missing (tools/install-deps test)" >&2; exit 1; }
done
# Debian installs the loaders and the server in Wine's library folder, not on PATH.
for loader in "$wine_dir/wine64" "$wine_dir/wine" "$wine_dir/wineserver"; do
  [ -x "$loader" ] || { echo "wine-setup: $loader missing (tools/install-deps test)" >&2; exit 1; }
done

cd "$src"
# Both architectures build without warnings: a warning in what was compiled fails the fixture.
for arch in win64 win32; do
  log="$WINEPREFIX.$arch.log"
  mkdir -p "$(dirname "$log")"
  if ! { cmake --preset "$arch" && cmake --build --preset "$arch" -j8; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "wine-setup: the $arch build failed" >&2
    exit 1
  fi
  if grep -q 'warning:' "$log"; then
    grep -B2 -A4 'warning:' "$log" >&2
    echo "wine-setup: the $arch build has warnings" >&2
    exit 1
  fi
  echo "$arch: built in build-$arch/"
done

mkdir -p "$WINEPREFIX"
# A server an earlier run left behind (one cut short before its cleanup) makes -p refuse to
# start another: it is ended first, and waited for.
"$wine_dir/wineserver" -k </dev/null >/dev/null 2>&1 || true
"$wine_dir/wineserver" -w </dev/null >/dev/null 2>&1 || true
if ! "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1; then
  echo "wine-setup: wineserver -p did not start a server for $WINEPREFIX" >&2
  exit 1
fi
# The first Wine process starts Wine's services, which keep the standard handles they were
# given: with ours (ctest's pipes) the test would never see the end of its output.
"$wine_dir/wine64" wineboot.exe -i </dev/null >/dev/null 2>&1 || true
# The stand-in for Windows' OpenSSH client where Windows keeps it, which vorn.exe looks in
# when PATH has no ssh (Wine's has none): the 64-bit one, as on Windows, which a 32-bit
# vorn.exe reaches through Sysnative.
mkdir -p "$WINEPREFIX/drive_c/windows/system32/OpenSSH"
cp "$src/build-win64/vornssh.exe" "$WINEPREFIX/drive_c/windows/system32/OpenSSH/ssh.exe"

check() {  # LOADER EXE ARCH
  local out
  out=$("$1" "$2" echo "$3" </dev/null 2>&1 | tr -d '\r') || true
  if [ "$out" != "helper: $3" ]; then
    echo "wine-setup: $2 did not run under $1 (printed: '$out')" >&2
    exit 1
  fi
  echo "$3: $2 runs under $1"
}
check "$wine_dir/wine64" "$src/build-win64/vornhelper.exe" win64
check "$wine_dir/wine" "$src/build-win32/vornhelper.exe" win32

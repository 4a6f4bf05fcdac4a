#!/usr/bin/env bash
# Builds and runs the simulation-mode transfer benchmark against a build tree's vorncore.
# Usage: bench/sim_transfer_bench.sh [build-dir]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
[ -f "$build/libvorncore.a" ] || { echo "no libvorncore.a in $build" >&2; exit 1; }
# The floors' libraries, the interpreter's first and the ground's last, as the linker takes them.
floors=()
for lib in vorncore vornmodules vornvcd vorndata vornboard vornreport vorntext vornplatform vorncommon; do
  floors+=("$build/lib$lib.a")
done
exe=$(mktemp /tmp/vorn-sim-bench-XXXXXX)
trap 'rm -f "$exe"' EXIT
g++ -std=c++20 -O2 -flto=auto -I"$here/.." "$here/sim_transfer_bench.cpp" "${floors[@]}" -o "$exe"
"$exe"

# Sourced by the install and package checks: the arguments they take, a temporary folder
# removed at the end, PASS/FAIL lines with a count, and the closing verdict.
# Usage: source checks.sh NAME "$@"   (the check's arguments: BUILD_DIR TOOL VERSION)
check_name=$1
shift
if (($# != 3)); then
  echo "usage: $check_name BUILD_DIR TOOL VERSION" >&2
  exit 2
fi
BUILD=$(readlink -f "$1")
TOOL=$2
VERSION=$3

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vorn-$check_name.XXXXXX")
trap 'rm -rf -- "$TMP"' EXIT
failures=0
pass() { echo "PASS $1"; }
fail() {
  echo "FAIL $1: $2"
  failures=$((failures + 1))
}
end_checks() {
  if ((failures > 0)); then
    echo "$failures $check_name check(s) failed"
    exit 1
  fi
  echo "all $check_name checks passed"
  exit 0
}

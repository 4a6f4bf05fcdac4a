#!/usr/bin/env bash
# The README's five-minute tour, run as a reader would paste it: every indented line of the
# section, in order, from the top of a clone whose build-demo/ is this build, in a home of its
# own. What the tour says it shows must be there: the model run's pattern and capture, the
# checker's two errors, the simulated ID.
# Usage: readme_tour.sh SOURCE_DIR BUILD_DIR
set -u
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh" tour "$2" bash 0
SOURCE=$1
section=$(awk '/^## A five-minute tour$/ { on = 1; next } on && /^## / { exit } on' "$SOURCE/README.md")
if [[ -z $section ]]; then
  echo "FAIL: README.md has no '## A five-minute tour' section"
  exit 1
fi
sed -n 's/^    //p' <<< "$section" > "$TMP/tour.sh"
mkdir -p "$TMP/clone" "$TMP/home"
ln -s "$BUILD" "$TMP/clone/build-demo"
(cd "$TMP/clone" && env -i HOME="$TMP/home" LANG=C.UTF-8 PATH=/usr/bin:/bin bash "$TMP/tour.sh" \
  < /dev/null > "$TMP/out" 2> "$TMP/err")
rc=$?
folder=$TMP/home/vorn-tour

if ((rc != 0)); then
  fail "the tour runs" "exit $rc: $(tail -n 5 "$TMP/err")"
else
  pass "the tour runs ($(wc -l < "$TMP/tour.sh") lines)"
fi
if ! grep -q 'data= CAFE_F00D=' "$TMP/out" || ! grep -q '^\$enddefinitions' "$folder/cap.vcd" 2> /dev/null; then
  fail "the model run" "no pattern read back or no capture: $(head -n 8 "$TMP/out")"
else
  pass "the model run reads the pattern back and saves the capture as a VCD"
fi
errors=$(grep -cE '^bad\.txt:[23]:([0-9]+:)? error: ' "$TMP/err")
if ((errors != 2)); then
  fail "the check" "not the two errors of bad.txt: $(cat "$TMP/err")"
else
  pass "the check finds the two errors"
fi
if ! grep -q 'data= A5= 165(dec)' "$TMP/out"; then
  fail "the simulation" "no A5 from the simulated design: $(tail -n 3 "$TMP/out")"
else
  pass "the simulation answers with the ID A5"
fi
end_checks

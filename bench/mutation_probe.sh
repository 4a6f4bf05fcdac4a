#!/usr/bin/env bash
# Does the suite catch the mistakes people make? Each mistake of bench/mutations.txt is made
# on its own in a scratch copy of the source, the copy rebuilt and the fast suite run (every
# test but the fuzz runs, the random signals, Wine, GHDL, QEMU and the installed tree). A
# mutation is killed when a test fails and fails again on a rerun; it survives when every
# test passes. A mistake whose text is no longer found is stale and counts neither way.
#
#   bench/mutation_probe.sh [-j JOBS] [-k] [-n] [-o REGEX] [LIST [SCRATCH]]
#
# LIST defaults to bench/mutations.txt, SCRATCH to a fresh temporary folder (an existing one
# keeps its build, so a second probe starts fast); -o runs only the mutations whose module or
# text matches REGEX; -k keeps the scratch folder; -n only checks that every row still finds
# its text in the source (nothing is built or run). Exit status 0 when every mutation that was
# applied was killed or is marked equivalent in the list, 1 otherwise.
set -u

src=$(cd "$(dirname "$0")/.." && pwd)
jobs=6
keep=no
only=
dry=no
while getopts "j:kno:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    k) keep=yes ;;
    n) dry=yes ;;
    o) only=$OPTARG ;;
    *) echo "usage: $0 [-j JOBS] [-k] [-n] [-o REGEX] [LIST [SCRATCH]]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
list=$(readlink -f "${1:-$src/bench/mutations.txt}")
if [[ ! -f $list ]]; then
  echo "$0: no mutation list $list" >&2
  exit 2
fi
if [[ $dry == yes ]]; then
  copy=$src
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-mutants.XXXXXX")
  keep=no
elif [[ -n ${2:-} ]]; then
  scratch=$(mkdir -p "$2" && readlink -f "$2")
  keep=yes
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-mutants.XXXXXX")
fi
copy=$scratch/src
[[ $dry == yes ]] && copy=$src
build=$scratch/build
log=$scratch/log
mkdir -p "$log"
# The heavy tests and those whose tools are outside the tree stay out (the fuzz harnesses are
# not even built); a looping mistake meets
# the transcript cases' limits of seconds or ctest's per-test bound.
exclude='^(fuzz|signals|wine|win32|win64|hdl|qemu|install)\.'
per_test_timeout=120

if [[ $dry == no ]]; then
# The copy: what git knows of the tree as it is now (uncommitted edits included). A copy kept
# from an earlier probe gets only the files that differ, each with a fresh time, so the build
# remakes what changed and nothing else (a probe cut short may have left a mistake in it).
echo "mutation_probe: copying $src into $copy"
stage=$scratch/stage
rm -rf "$stage"
mkdir -p "$stage" "$copy"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && tar --null -T - -cf - 2> /dev/null) | tar -xf - -C "$stage" || exit 2
(cd "$stage" && find . -type f -print0) | while IFS= read -r -d '' f; do
  if ! cmp -s "$stage/$f" "$copy/$f"; then
    mkdir -p "$(dirname "$copy/$f")"
    cp "$stage/$f" "$copy/$f"
  fi
done
rm -rf "$stage"

fast_suite() {  # LOGFILE [extra ctest arguments]
  local out=$1
  shift
  ctest --test-dir "$build" -E "$exclude" -j"$jobs" --timeout "$per_test_timeout" "$@" < /dev/null > "$out" 2>&1
}
failed_tests() { [[ -s $build/Testing/Temporary/LastTestsFailed.log ]] && cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log"; }

echo "mutation_probe: building in $build"
if ! { cmake -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=ON -DVORN_IPO=OFF -DVORN_CLANGXX=OFF &&
  cmake --build "$build" -j"$jobs"; } > "$log/build.log" 2>&1; then
  echo "mutation_probe: the unchanged copy does not build; see $log/build.log" >&2
  exit 2
fi
if ! fast_suite "$log/baseline.log"; then
  echo "mutation_probe: the fast suite fails without any mutation (a kept scratch folder from an older probe cut short? remove it):" >&2
  failed_tests | sed 's/^/  /' >&2
  exit 2
fi

fi

# Applies one mutation to the copy: 0 applied, 3 stale (text not found), 4 ambiguous.
apply() {  # FILE OLD NEW
  OLD=$2 NEW=$3 perl -0777 -e '
    my $text = <STDIN>;
    sub unescape { my $s = shift; $s =~ s/\\n/\n/g; $s =~ s/\\t/\t/g; return $s; }
    my ($old, $new) = (unescape($ENV{OLD}), unescape($ENV{NEW}));
    my $count = () = $text =~ /\Q$old\E/g;
    if ($count != 1) { print $text; exit($count == 0 ? 3 : 4); }
    $text =~ s/\Q$old\E/$new/;
    print $text;' < "$1" > "$1.mutant"
  local rc=$?
  if ((rc == 0)); then cat "$1.mutant" > "$1"; fi
  rm -f "$1.mutant"
  return $rc
}

# A probe stopped part way puts the file it changed back first.
current=
restore_current() {
  if [[ -n $current ]]; then cp "$scratch/original" "$current" && touch "$current"; fi
  current=
}
trap 'restore_current; exit 130' INT TERM HUP

killed=0 survived=0 equivalent=0 stale=0 broken=0 unconfirmed=0
unexplained=()
n=0
run_one() {  # MODULE PATH WHAT OLD NEW REASON
  local module=$1 path=$2 what=$3 old=$4 new=$5 reason=$6
  n=$((n + 1))
  local label="$module: $what ($path)"
  if [[ -n $only ]] && ! grep -qE -- "$only" <<< "$module $what $path $old"; then return; fi
  local file=$copy/$path
  if [[ ! -f $file ]]; then
    echo "stale       $label: no such file"
    stale=$((stale + 1))
    return
  fi
  if [[ $dry == yes ]]; then
    cp "$file" "$scratch/look"
    apply "$scratch/look" "$old" "$new"
    case $? in
      0) echo "found       $label" ;;
      3) echo "stale       $label: text not found"; stale=$((stale + 1)) ;;
      *) echo "stale       $label: text found more than once"; stale=$((stale + 1)) ;;
    esac
    return
  fi
  cp -p "$file" "$scratch/original"
  current=$file
  apply "$file" "$old" "$new"
  local rc=$?
  if ((rc != 0)); then
    current=
    case $rc in
      3) echo "stale       $label: text not found" ;;
      4) echo "stale       $label: text found more than once" ;;
      *) echo "stale       $label: the replacement failed (exit $rc)" ;;
    esac
    stale=$((stale + 1))
    return
  fi
  if ! cmake --build "$build" -j"$jobs" < /dev/null > "$log/mutant$n.build.log" 2>&1; then
    echo "no build    $label: see $log/mutant$n.build.log"
    broken=$((broken + 1))
  elif fast_suite "$log/mutant$n.log"; then
    if [[ -n $reason ]]; then
      echo "equivalent  $label: $reason"
      equivalent=$((equivalent + 1))
    else
      echo "SURVIVED    $label"
      survived=$((survived + 1))
      unexplained+=("$label")
    fi
  else
    local first
    first=$(failed_tests | tr '\n' ' ')
    # A failure counts once it shows again: the failed tests run once more.
    if fast_suite "$log/mutant$n.rerun.log" --rerun-failed; then
      echo "unconfirmed $label: failed once ($first), passed on the rerun"
      unconfirmed=$((unconfirmed + 1))
      unexplained+=("$label (unconfirmed)")
    else
      local caught count
      caught=$(failed_tests)
      count=$(wc -l <<< "$caught")
      echo "killed      $label: $count tests, e.g. $(head -n 3 <<< "$caught" | tr '\n' ' ')"
      killed=$((killed + 1))
    fi
  fi
  restore_current
}

module= path= what= old= new= reason= have=no
flush() {
  if [[ $have == yes ]]; then run_one "$module" "$path" "$what" "$old" "$new" "$reason"; fi
  module= path= what= old= new= reason= have=no
}
start=$SECONDS
# The list comes in on its own descriptor: ctest and the build must not eat its lines.
while IFS= read -r line <&3 || [[ -n $line ]]; do
  case $line in
    '== '*)
      flush
      rest=${line#== }
      module=${rest%% :: *}
      rest=${rest#* :: }
      path=${rest%% :: *}
      what=${rest#* :: }
      have=yes
      ;;
    '- '*) old=${line#- } ;;
    '+ '*) new=${line#+ } ;;
    '= '*) reason=${line#= } ;;
  esac
done 3< "$list"
flush
if [[ $dry == yes ]]; then
  rm -rf -- "$scratch"
  echo "mutation_probe: $stale stale"
  exit $((stale > 0))
fi
# The copy's build as it was, for a probe that reuses the folder.
cmake --build "$build" -j"$jobs" < /dev/null > "$log/restore.log" 2>&1

total=$((SECONDS - start))
echo "mutation_probe: $killed killed, $survived survived, $equivalent equivalent, $unconfirmed unconfirmed, $stale stale, $broken not built; $((total / 60))m$((total % 60))s"
if ((${#unexplained[@]} > 0)); then
  echo "not caught:"
  printf '  %s\n' "${unexplained[@]}"
fi
[[ $keep == yes ]] && echo "mutation_probe: scratch copy and logs kept in $scratch" || rm -rf -- "$scratch"
((${#unexplained[@]} == 0))

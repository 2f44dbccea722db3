# --- benchlog compare ----------------------------------------------------------
# Sourced by tools/bench (or run alone: sh tools/bench-compare.sh BIN_DIR).
# Makes 1,000 input directories of four results files each from the
# fixtures (tools/make-compare-inputs.sh: every block 3 times, every 100th
# input 30 % slower) and compares them all in one benchlog compare, as text
# and as CSV, on one processor.  Goal: each at most 10 s and 1 GB.  Also
# checks that the slow inputs, and only they, are marked.
# COMPARE_BENCH_INPUTS sets the number of inputs (default 1000).

if [ -z "${root:-}" ]; then
  set -e
  bin=$(cd "$1" && pwd)
  root=$(cd "$(dirname "$0")/.." && pwd)
  scratch=$root/bench-scratch
  mkdir -p "$scratch"
  failed=0
  compare_alone=1
fi

bench_compare() {
  inputs=${COMPARE_BENCH_INPUTS:-1000}
  dir=$scratch/compare-inputs
  echo "== benchlog compare of $inputs inputs"
  if [ ! -x "$bin/benchlog" ]; then
    echo "   benchlog: not built"
    failed=1
    return
  fi
  rm -rf "$dir"
  sh "$root/tools/make-compare-inputs.sh" "$root/tests/fixtures/benchlog/machineA" "$dir" "$inputs" 3 100
  echo "   inputs: $(du -sm "$dir" | cut -f1) MB in $inputs directories, 4 files each, every block 3 times"
  # The first processor this process may run on.
  cpu=$(awk '/^Cpus_allowed_list/ { split($2, a, /[-,]/); print a[1] }' /proc/self/status)
  for form in text csv; do
    flag=
    [ "$form" = csv ] && flag=--csv
    status=0
    (cd "$dir" && /usr/bin/time -f "%e %M" -o "$scratch/compare-time.txt" \
      taskset -c "$cpu" "$bin/benchlog" compare node* $flag >"$scratch/compare.$form" 2>"$scratch/compare-err.txt") ||
      status=$?
    read -r seconds kbytes <"$scratch/compare-time.txt" || true
    if [ "$status" -ne 0 ]; then
      echo "   $form: exit status $status"
      head -5 "$scratch/compare-err.txt"
      failed=1
      continue
    fi
    awk -v form="$form" -v s="$seconds" -v kb="$kbytes" -v size="$(wc -c <"$scratch/compare.$form")" 'BEGIN {
      met = s <= 10 && kb <= 1048576
      printf "   %-4s %5.1f s, %4d MB resident, %d MB written (goal at most 10 s and 1 GB: %s)\n",
             form, s, kb / 1024, size / 1e6, met ? "met" : "NOT met"
      exit !met }' || failed=1
  done
  # Figures marked per input, from the geometric-mean rows of the CSV.
  awk -F, -v inputs="$inputs" '
    $1 == "geomean" { marked[$10] += $20 }
    END {
      for (i = 1; i <= inputs; i++) {
        if (i % 100 == 0) { planted++; if (marked[i] > 0) found++ }
        else if (marked[i] > 0) wrong++
      }
      printf "   slow inputs marked: %d of %d planted; other inputs marked: %d\n", found, planted, wrong
      exit !(found == planted && wrong == 0) }' "$scratch/compare.csv" || failed=1
  rm -rf "$dir"
}

bench_compare

if [ -n "${compare_alone:-}" ]; then
  exit $failed
fi

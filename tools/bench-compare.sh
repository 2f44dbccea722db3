# --- benchlog compare ----------------------------------------------------------
# Sourced by tools/bench (alone: BENCH_SECTIONS=compare tools/bench BIN_DIR).
# Makes 1,000 input directories of four results files each from the
# fixtures (tools/make-compare-inputs.sh: every block 3 times, every 100th
# input 30 % slower) and compares them all in one benchlog compare, as text
# and as CSV alternating, on one processor, BENCH_ROUNDS rounds, with how
# busy the machine was during each (contention_of).  Goal: on the medians,
# each at most 10 s and 1 GB.  Also checks that the slow inputs, and only
# they, are marked.
# COMPARE_BENCH_INPUTS sets the number of inputs (default 1000).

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
  : >"$scratch/compare-samples.txt"
  rm -rf "$scratch/compare-busy"
  r=1
  while [ "$r" -le "$bench_rounds" ]; do
    for form in text csv; do
      flag=
      [ "$form" = csv ] && flag=--csv
      mkdir -p "$scratch/compare-busy/$form"
      status=0
      (cd "$dir" && contention_of "$scratch/compare-busy/$form/busy.txt" 1 \
        /usr/bin/time -f "%e %M" -o "$scratch/compare-time.txt" \
        taskset -c "$cpu" "$bin/benchlog" compare node* $flag >"$scratch/compare.$form" 2>"$scratch/compare-err.txt") ||
        status=$?
      read -r seconds kbytes <"$scratch/compare-time.txt" || true
      if [ "$status" -ne 0 ]; then
        echo "   round $r, $form: exit status $status"
        head -5 "$scratch/compare-err.txt"
        failed=1
        continue
      fi
      echo "$form $seconds $((kbytes / 1024))" >>"$scratch/compare-samples.txt"
      printf '   round %d, %-4s %5.1f s, %4d MB resident, %d MB written\n' "$r" "$form" "$seconds" \
        "$((kbytes / 1024))" "$(($(wc -c <"$scratch/compare.$form") / 1000000))"
    done
    r=$((r + 1))
  done
  for form in text csv; do
    echo "== benchlog compare of $inputs inputs, $form"
    bench_busy "$scratch/compare-busy/$form"
    bench_judge "seconds" "<=10" "$(bench_mode 1)" \
      $(awk -v f="$form" '$1 == f { print $2 }' "$scratch/compare-samples.txt") || failed=1
    bench_judge "resident MB" "<=1024" "$(bench_mode 1)" \
      $(awk -v f="$form" '$1 == f { print $3 }' "$scratch/compare-samples.txt") || failed=1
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

# make bench section: an honest A/A (sourced by tools/bench).  Two sets of
# BENCH_ROUNDS short strider64 runs, one set after the other, compared with
# benchlog compare: the same program on the same machine must show no
# difference, so at least 95 % of the figures must read `~`.  Then a third
# set beside stress-ng on every processor: its blocks must be marked and
# named, and compare --quiet-only must say that too few runs are left.
# The goal is not judged when a run of the first two sets was marked busy.

aa_options="S 2 T 2 M 10 P 5"

# aa_set NAME: BENCH_ROUNDS runs of strider64 with aa_options in one folder.
aa_set() {
  aa_dir=$scratch/aa/$1
  mkdir -p "$aa_dir"
  aa_i=1
  while [ "$aa_i" -le "$bench_rounds" ]; do
    # shellcheck disable=SC2086
    (cd "$aa_dir" && env -u DISPLAY "$bin/strider64" A $aa_options </dev/null >>console.txt 2>&1) || {
      echo "   strider64 A $aa_options in $1: exit status $?"
      failed=1
    }
    aa_i=$((aa_i + 1))
  done
}

# aa_same A B: the share of compare's figures shown as `~` (not significant).
aa_same() {
  "$bin/benchlog" compare --csv "$1" "$2" 2>/dev/null |
    awk -F, '$1 == "figure" { n++; if ($NF != "true" && $NF != "1") same++ }
             END { if (n) printf "%.3f %d %d\n", same / n, same, n; else print "0 0 0" }'
}

bench_aa() {
  if [ ! -x "$bin/strider64" ]; then
    echo "== A/A: strider64 not built"
    failed=1
    return 0
  fi
  rm -rf "$scratch/aa"
  echo "== A/A: two sets of $bench_rounds runs of strider64 A $aa_options, one after the other"
  aa_set first
  aa_set second
  set -- $(aa_same "$scratch/aa/first" "$scratch/aa/second")
  bench_busy "$scratch/aa/first" "$scratch/aa/second"
  aa_mode=$(bench_mode 1)
  echo "   $2 of $3 figures not significantly different"
  bench_judge "share of figures shown as ~" 0.95 "$aa_mode" "$1" || failed=1

  if command -v stress-ng >/dev/null 2>&1; then
    echo "== A/A beside stress-ng --cpu $(nproc): the third set must be marked"
    stress-ng --cpu "$(nproc)" --timeout 600s --quiet >/dev/null 2>&1 &
    aa_stress=$!
    sleep 1
    aa_set stressed
    kill "$aa_stress" 2>/dev/null || true
    wait "$aa_stress" 2>/dev/null || true
    "$bin/benchlog" compare "$scratch/aa/first" "$scratch/aa/stressed" 2>/dev/null |
      sed -n '/^How quiet/,$p' | sed 's/^/ /'
    echo "   with --quiet-only:"
    "$bin/benchlog" compare --quiet-only "$scratch/aa/first" "$scratch/aa/stressed" 2>/dev/null |
      grep -E 'too few|left out' | sed 's/^/ /'
    bench_busy "$scratch/aa/stressed"
    [ "$bench_marked" -eq "$bench_rounds" ] || {
      echo "   only $bench_marked of $bench_rounds runs beside stress-ng were marked"
      failed=1
    }
  else
    echo "   stress-ng not installed (Debian package stress-ng): the stressed set is left out"
  fi
}

bench_aa

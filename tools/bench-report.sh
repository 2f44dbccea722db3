# --- benchlog report -----------------------------------------------------------
# Sourced by tools/bench.  Builds a results folder from the recorded full
# runs among the test fixtures (whetstone64 and 32, hopscan64 with its
# runtime tables and hopscan32, strider64, addspeed64), runs benchlog report
# on it BENCH_ROUNDS times, with how busy the machine was during each run
# (contention_of; one processor used), and prints the median time and the
# size of report.html.  Goals, on the medians: under 2 s and under 2 MB.

bench_report() {
  if [ ! -x "$bin/benchlog" ]; then
    echo "== benchlog report: benchlog not built"
    failed=1
    return
  fi
  fixtures=$root/tests/fixtures/benchlog
  dir=$scratch/report/results
  rm -rf "$scratch/report"
  mkdir -p "$dir"
  # The machineA files end with blocks of emulated processors and of
  # cancelled runs; only each file's first, complete block is taken.
  { sed -n '1,56p' "$fixtures/machineA/Whets.txt"; cat "$fixtures/whets32.txt"; } >"$dir/Whets.txt"
  { sed -n '1,324p' "$fixtures/machineA/Hoplog.txt"; cat "$fixtures/hoplog32.txt"; } >"$dir/Hoplog.txt"
  cp "$fixtures/strider64_full.txt" "$dir/Strider.txt"
  sed -n '1,65p' "$fixtures/machineA/DUZIdid.txt" >"$dir/DUZIdid.txt"
  echo "== benchlog report (recorded full runs: $(cat "$dir"/*.txt | wc -c) bytes of results files)"
  times=""
  sizes=""
  i=1
  while [ "$i" -le "$bench_rounds" ]; do
    start=$(now)
    if ! contention_of "$scratch/report/busy.txt" 1 "$bin/benchlog" report "$dir" >"$scratch/report/out.txt" 2>&1; then
      echo "   benchlog report failed:"
      sed 's/^/   /' "$scratch/report/out.txt"
      failed=1
      return
    fi
    times="$times $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')"
    sizes="$sizes $(wc -c <"$dir/report.html")"
    i=$((i + 1))
  done
  bench_busy "$scratch/report"
  bench_judge "seconds" "<2" "$(bench_mode 1)" $times || failed=1
  bench_judge "bytes of report.html" "<2000000" "$(bench_mode 1)" $sizes || failed=1
}

bench_report

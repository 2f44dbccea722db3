# --- benchlog report -----------------------------------------------------------
# Sourced by tools/bench.  Builds a results folder from the recorded full
# runs among the test fixtures (whetstone64 and 32, hopscan64 with its
# runtime tables and hopscan32, strider64, addspeed64), runs benchlog report
# on it five times and prints the median time and the size of report.html.
# Goals: under 2 s and under 2 MB.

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
  for i in 1 2 3 4 5; do
    start=$(now)
    if ! "$bin/benchlog" report "$dir" >"$scratch/report/out.txt" 2>&1; then
      echo "   benchlog report failed:"
      sed 's/^/   /' "$scratch/report/out.txt"
      failed=1
      return
    fi
    times="$times $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')"
  done
  size=$(wc -c <"$dir/report.html")
  echo "$times" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk -v size="$size" '
    { t[NR] = $1 }
    END {
      median = t[int((NR + 1) / 2)]
      printf "   time: median %.3f s of %d runs (goal under 2 s: %s)\n", median, NR, (median < 2 ? "met" : "NOT met")
      printf "   report.html: %d bytes (goal under 2 MB: %s)\n", size, (size < 2000000 ? "met" : "NOT met")
      if (median >= 2 || size >= 2000000) exit 1
    }' || failed=1
}

bench_report

# --- change events --------------------------------------------------------------
# Sourced by tools/bench.  Three parts:
# 1. benchlog changes on 100 full runs of one machine (tools/make-history.sh:
#    about 2,700 series of 100 points) on one processor, five times; the
#    median time.  Goal: at most 2 s.
# 2. the service's upload rate (tools/serve-load: 16 clients, 1,000 four-file
#    sets) with the change search after each upload and with --no-changes,
#    three alternating rounds.  Goal: the median at most 10 % lower with the
#    search.
# 3. the noise of this machine: the recorded A/A runs of strider64
#    (tests/fixtures/benchlog/strider64_aa.txt, 30 runs of
#    "strider64 A S 8 T 2 M 10 P 3" on the shared development machine; with
#    CHANGES_AA_RUNS=N, N fresh runs made here instead) must give no event;
#    then a shift of 5, 10, 25 and 50 % is planted from run 11 on in the 16380
#    and 131070 KB rows (a RAM change) and in every row (a machine-wide
#    change), and the runs after the shift that benchlog changes needs to
#    report it (within a run of its place) are printed, in the measured
#    order and in three shuffled orders (seeded; the median shown).
# The search uses no permutations: its p values are analytic (README).

# changes_plant FILE FROM FACTOR MINKB ORDER: the blocks of FILE in ORDER
# (block numbers, 1-based, blank-separated), with the table rows of MINKB
# and more times FACTOR from the FROM-th block given on; the dates are
# rewritten one hour apart in the new order.
changes_plant() {
  awk -v from="$2" -v factor="$3" -v minkb="$4" -v order="$5" '
    /^ ####/ { n++ }
    n > 0 { text[n] = text[n] $0 "\n" }
    END {
      k = split(order, o, " ")
      for (i = 1; i <= k; i++) {
        nl = split(text[o[i]], lines, "\n")
        for (j = 1; j < nl; j++) {
          line = lines[j]
          if (line ~ /MP Bus Speed Test/)
            sub(/Dec [0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]/,
                sprintf("Dec %02d %02d:00:00", 1 + int(i / 24), i % 24), line)
          nf = split(line, f, " ")
          if (i >= from && nf == 8 && f[1] ~ /^[0-9]+$/ && f[1] + 0 >= minkb) {
            line = sprintf("%9d", f[1])
            for (c = 2; c <= 8; c++) line = line sprintf("%9d", f[c] * factor + 0.5)
          }
          print line
        }
      }
    }' "$1"
}

# changes_needed FILE SHIFT MINKB ORDER: the fewest runs after the shift
# (planted after 10 runs) with which benchlog changes reports an event at
# run 11 (+-1); "more than N" when the runs run out.
changes_needed() {
  total=$(echo "$4" | wc -w)
  for m in $(seq 4 $((total - 10))); do
    order=$(echo "$4" | tr ' ' '\n' | sed -n "1,$((10 + m))p" | tr '\n' ' ')
    changes_plant "$1" 11 "$2" "$3" "$order" >"$scratch/changes/plant/Strider.txt"
    pos=$("$bin/benchlog" changes --json "$scratch/changes/plant" 2>/dev/null |
      sed -n 's/.*"position":\([0-9]*\).*/\1/p' | head -n 1)
    if [ -n "$pos" ] && [ "$pos" -ge 10 ] && [ "$pos" -le 12 ]; then
      echo "$m"
      return
    fi
  done
  echo "more than $((total - 10))"
}

bench_changes() {
  if [ ! -x "$bin/benchlog" ]; then
    echo "== change events: benchlog not built"
    failed=1
    return
  fi
  dir=$scratch/changes
  rm -rf "$dir"
  mkdir -p "$dir/history" "$dir/plant"
  "$root/tools/make-history.sh" "$dir/history" 100
  one_cpu=""
  command -v taskset >/dev/null 2>&1 && one_cpu="taskset -c 0"
  echo "== benchlog changes: 100 full runs of one machine, on one processor"
  times=""
  for i in 1 2 3 4 5; do
    start=$(now)
    status=0
    $one_cpu "$bin/benchlog" changes "$dir/history" >"$dir/out.txt" 2>&1 || status=$?
    times="$times $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')"
  done
  if [ "$status" -ne 4 ]; then
    echo "   benchlog changes ended with $status, not 4 (the planted drop):"
    sed 's/^/   /' "$dir/out.txt"
    failed=1
  fi
  sed -n '1p' "$dir/out.txt" | sed 's/^/   /'
  echo "$times" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '
    { t[NR] = $1 }
    END {
      m = t[int((NR + 1) / 2)]
      printf "   time: median %.3f s of %d runs (goal at most 2 s: %s); permutations: none (analytic p)\n",
             m, NR, (m <= 2 ? "met" : "NOT met")
      if (m > 2) exit 1
    }' || failed=1

  serve_load="$build/tools/serve-load"
  if [ -x "$serve_load" ]; then
    echo "== benchlog serve: upload rate with the change search and with --no-changes (3 rounds, alternating)"
    : >"$dir/rates"
    for round in 1 2 3; do
      for mode in none search; do
        rm -rf "$dir/$mode"
        mkdir -p "$dir/$mode"
        db="$dir/$mode/results.sqlite"
        "$bin/benchlog" token add bench --db "$db" >"$dir/$mode/token" 2>/dev/null
        flag=""
        [ "$mode" = none ] && flag=--no-changes
        "$bin/benchlog" serve --db "$db" --listen 127.0.0.1:0 $flag >"$dir/$mode/out" 2>"$dir/$mode/err" &
        pid=$!
        url=""
        for _ in $(seq 100); do
          url=$(sed -n 's|.* on \(http://[^ ]*\)/$|\1|p' "$dir/$mode/out" 2>/dev/null)
          [ -n "$url" ] && break
          sleep 0.1
        done
        up=$("$serve_load" upload "$url" "$dir/$mode/token" "$root/tests/fixtures/benchlog/machineA" 1000 16) || failed=1
        kill "$pid"
        wait "$pid" 2>/dev/null || true
        echo "   round $round, $mode: $up"
        echo "$mode $(echo "$up" | sed -n 's|.*: \([0-9]*\) sets/s|\1|p')" >>"$dir/rates"
      done
    done
    awk '$2 != "" { r[$1, ++n[$1]] = $2 }
      function med(m,   i, j, t, k) {
        k = n[m]
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (r[m, j] < r[m, i]) { t = r[m, i]; r[m, i] = r[m, j]; r[m, j] = t }
        return r[m, int((k + 1) / 2)]
      }
      END {
        if (n["none"] == 0 || n["search"] == 0) { print "   no rate measured"; exit 1 }
        a = med("search"); b = med("none")
        d = 100 * (1 - a / b)
        printf "   medians: %d sets/s with the search, %d without: %.1f %% lower (goal at most 10 %%: %s)\n", a, b, d,
               (d <= 10 ? "met" : "NOT met")
        if (d > 10) exit 1
      }' "$dir/rates" || failed=1
  fi

  aa=$root/tests/fixtures/benchlog/strider64_aa.txt
  if [ -n "$CHANGES_AA_RUNS" ] && [ -x "$bin/strider64" ]; then
    mkdir -p "$dir/aa"
    for i in $(seq "$CHANGES_AA_RUNS"); do
      (cd "$dir/aa" && env -u DISPLAY "$bin/strider64" A S 8 T 2 M 10 P 3 </dev/null >/dev/null 2>&1) || failed=1
    done
    aa=$dir/aa/Strider.txt
  fi
  runs=$(grep -c 'MP Bus Speed Test' "$aa")
  echo "== change events on $runs A/A runs of strider64 ($aa)"
  cp "$aa" "$dir/plant/Strider.txt"
  status=0
  "$bin/benchlog" changes "$dir/plant" >"$dir/aa.txt" 2>&1 || status=$?
  sed -n '1p' "$dir/aa.txt" | sed 's/^/   /'
  if [ "$status" -ne 0 ]; then
    echo "   the A/A runs gave a change (goal none: NOT met)"
    failed=1
  else
    echo "   events on the A/A runs: 0 (goal none: met)"
  fi
  measured=$(seq "$runs" | tr '\n' ' ')
  orders="$measured"
  for seed in 1 2 3; do
    orders="$orders
$(seq "$runs" | awk -v s="$seed" 'BEGIN { srand(s) } { print rand(), $1 }' | sort -n | cut -d' ' -f2 | tr '\n' ' ')"
  done
  echo "   runs after a shift needed to report it (10 runs before it; measured order, then the median of 3 shuffles):"
  for band in "16380 RAM sizes" "0 every size"; do
    minkb=${band%% *}
    for shift in 0.95 0.90 0.75 0.50; do
      echo "$orders" | while read -r order; do
        changes_needed "$aa" "$shift" "$minkb" "$order"
      done >"$dir/needed.txt"
      first=$(sed -n 1p "$dir/needed.txt")
      med=$(sed -n '2,4p' "$dir/needed.txt" | sed 's/more than \([0-9]*\)/\1.5/' | sort -n | sed -n 2p | sed 's/\([0-9]*\)\.5/more than \1/')
      printf "   %-15s %3d %% lower: %s in measured order, %s shuffled\n" "${band#* }" \
        "$(awk -v s="$shift" 'BEGIN { printf "%d", (1 - s) * 100 + 0.5 }')" "$first" "$med"
    done
  done
}

bench_changes

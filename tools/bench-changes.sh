# --- change events --------------------------------------------------------------
# Sourced by tools/bench.  Three parts:
# 1. benchlog changes on 100 full runs of one machine (tools/make-history.sh:
#    about 2,700 series of 100 points) on one processor, BENCH_ROUNDS times;
#    the median time.  Goal: at most 2 s.
# 2. the service's upload rate (tools/serve-load: 16 clients, 1,000 four-file
#    sets) with --no-changes and with the change search after each upload,
#    BENCH_ROUNDS alternating rounds.  Goal: on the median of the rounds, the
#    rate with the search at most 10 % lower than without it in the same
#    round.
# Both parts are judged only when no run was marked busy: contention_of
# samples the machine around each (part 2: the service and its clients
# together, every processor counted as used).
# 3. the noise of this machine: the recorded A/A runs of strider64
#    (tests/fixtures/benchlog/strider64_aa.txt, 30 runs of
#    "strider64 A S 8 T 2 M 10 P 3" on the shared development machine; with
#    CHANGES_AA_RUNS=N, N fresh runs made here instead) must give no event;
#    then a shift of 5, 10, 25 and 50 % is planted from run 11 on in the 16380
#    and 131070 KB rows (a RAM change) and in every row (a machine-wide
#    change), and the runs after the shift that benchlog changes needs to
#    report it (within a run of its place) are printed, in the measured
#    order and in three shuffled orders (seeded; the median shown).
# 4. the power table of generated histories (tests/changes_power, 20 seeds).
# The search uses no permutations: its p values are analytic (docs/changes.md).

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
  echo "== benchlog changes: 100 full runs of one machine, on one processor ($bench_rounds runs)"
  times=""
  mkdir -p "$dir/busy-changes"
  i=1
  while [ "$i" -le "$bench_rounds" ]; do
    start=$(now)
    status=0
    contention_of "$dir/busy-changes/busy.txt" 1 $one_cpu "$bin/benchlog" changes "$dir/history" >"$dir/out.txt" 2>&1 ||
      status=$?
    times="$times $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')"
    i=$((i + 1))
  done
  if [ "$status" -ne 4 ]; then
    echo "   benchlog changes ended with $status, not 4 (the planted drop):"
    sed 's/^/   /' "$dir/out.txt"
    failed=1
  fi
  sed -n '1p' "$dir/out.txt" | sed 's/^/   /'
  bench_busy "$dir/busy-changes"
  bench_judge "seconds" "<=2" "$(bench_mode 1)" $times || failed=1
  echo "   permutations: none (analytic p)"

  serve_load="$build/tools/serve-load"
  if [ -x "$serve_load" ]; then
    echo "== benchlog serve: upload rate with --no-changes and with the change search ($bench_rounds rounds, alternating)"
    : >"$dir/rates"
    mkdir -p "$dir/busy-serve"
    round=1
    while [ "$round" -le "$bench_rounds" ]; do
      for mode in none search; do
        rm -rf "$dir/$mode"
        mkdir -p "$dir/$mode"
        db="$dir/$mode/results.sqlite"
        "$bin/benchlog" token add bench --db "$db" >"$dir/$mode/token" 2>/dev/null
        flag=""
        [ "$mode" = none ] && flag=--no-changes
        # The service and its clients in one child, so that contention_of
        # counts the processor time of both as the measurement's own (and
        # serve-load, told the service's pid, counts it as its own too).
        up=$(contention_of "$dir/busy-serve/busy.txt" "$(nproc)" sh -c '
          "$1" serve --db "$2" --listen 127.0.0.1:0 $3 >"$4/out" 2>"$4/err" &
          pid=$!
          url=""
          for _ in $(seq 100); do
            url=$(sed -n "s|.* on \(http://[^ ]*\)/\$|\1|p" "$4/out" 2>/dev/null)
            [ -n "$url" ] && break
            sleep 0.1
          done
          status=0
          SERVE_PID=$pid "$5" upload "$url" "$4/token" "$6" 1000 16 || status=$?
          kill "$pid"
          wait "$pid" 2>/dev/null
          exit $status' sh "$bin/benchlog" "$db" "$flag" "$dir/$mode" "$serve_load" \
          "$root/tests/fixtures/benchlog/machineA") || failed=1
        echo "   round $round, $mode: $up"
        echo "$round $mode $(echo "$up" | sed -n 's|.*: \([0-9]*\) sets/s.*|\1|p')" >>"$dir/rates"
      done
      round=$((round + 1))
    done
    bench_busy "$dir/busy-serve"
    bench_judge "per cent lower with the search than without it" "<=10" "$(bench_mode 1)" \
      $(awk '$3 != "" { r[$1, $2] = $3; n[$1] = 1 }
        END { for (i in n) if (r[i, "none"] > 0 && r[i, "search"] != "") print 100 * (1 - r[i, "search"] / r[i, "none"]) }' \
        "$dir/rates") || failed=1
  fi

  aa=$root/tests/fixtures/benchlog/strider64_aa.txt
  if [ -n "$CHANGES_AA_RUNS" ] && [ -x "$bin/strider64" ]; then
    mkdir -p "$dir/aa"
    for i in $(seq "$CHANGES_AA_RUNS"); do
      (cd "$dir/aa" && env -u DISPLAY "$bin/strider64" A S 8 T 2 M 10 P 3 </dev/null >/dev/null 2>&1) || failed=1
    done
    aa=$dir/aa/Strider.txt
  fi
  runs=$("$bin/benchlog" json "$aa" | jq '[.blocks[] | select(.program == "strider")] | length')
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

  # 4. power and false events on generated histories (tests/generated_history.h).
  if [ -x "$build/bin/changes_power" ]; then
    echo "== change search on generated strider64 histories (log-normal noise, 40 runs, shift at run 26, 20 seeds)"
    "$build/bin/changes_power" 20 | sed 's/^/   /'
  fi
}

bench_changes

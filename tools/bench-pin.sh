# --- pinning (strider64) -----------------------------------------------------
# Sourced by tools/bench.  What SUITE_PIN=cores buys: BENCH_ROUNDS rounds
# that alternate strider64 A S 8 T 5 P 3 without pinning, the same with
# SUITE_PIN=cores, and likwid-bench load_sse (which pins its threads) with 8
# threads at the same per-thread sizes.  Prints, for 8-thread 128bSSE2 at
# 6 KB, 16380 KB and 131070 KB, the median and the relative spread
# ((max - min) / median) over the rounds unpinned and pinned, and the
# medians beside likwid-bench's.
# Goals, judged only on a machine with at least 9 processors and when no
# strider64 run was marked busy:
#   the pinned spread is at most half the unpinned one at every size;
#   pinned 128bSSE2 reaches 95 % of load_sse at 131070 KB, 90 % at 16380 KB
#   (the median of the rounds' ratios).
# PIN_BENCH_OPTIONS replaces "S 8 T 5 P 3" (a shorter try; the goals are
# then not judged).

pin_sizes="6 16380 131070"
pin_options=${PIN_BENCH_OPTIONS:-S 8 T 5 P 3}
pin_samples=$scratch/pin-samples.txt

# pin_strider ROUND KIND PIN: one strider64 run with SUITE_PIN=PIN (empty:
# unset) in a fresh folder per round; its 8-thread 128bSSE2 figures (as
# strider_rows of the strider section reads them) go to the samples as KIND.
pin_strider() {
  pin_dir=$scratch/pin-$2/round-$1
  rm -rf "$pin_dir"
  mkdir -p "$pin_dir"
  pin_status=0
  # shellcheck disable=SC2086 # the options are words
  (cd "$pin_dir" && if [ -n "$3" ]; then export SUITE_PIN="$3"; else unset SUITE_PIN; fi &&
    env -u DISPLAY "$bin/strider64" A $pin_options </dev/null >console.txt 2>&1) ||
    pin_status=$?
  if [ "$pin_status" -ne 0 ]; then
    echo "   strider64 ($2): exit status $pin_status"
    failed=1
  fi
  if pin_rows=$(strider_rows "$pin_dir" 64); then
    echo "$pin_rows" | awk -v r="$1" -v kind="$2" -v sizes=" $pin_sizes " '
      $1 == 8 && index(sizes, " " $2 " ") { print r, kind, $2, $4 }' >>"$pin_samples"
  else
    echo "$pin_rows"
    failed=1
  fi
}

pin_likwid() {
  for kb in $pin_sizes; do
    mbps=$(likwid-bench -t load_sse -w "S0:$((kb * 8))kB:8" 2>/dev/null |
      awk '/^MByte\/s:/ { print int($2); found = 1; exit } END { if (!found) print 0 }')
    echo "$1 likwid $kb $mbps" >>"$pin_samples"
  done
}

# pin_values KIND KB: that kind's figures at KB over the rounds.
pin_values() { awk -v kind="$1" -v kb="$2" '$2 == kind && $3 == kb { print $4 }' "$pin_samples"; }

# pin_report JUDGE: the table and the goals (JUDGE as bench_judge takes it).
pin_report() {
  pin_mode=$1
  echo "   Kbytes  unpinned median spread   pinned median spread  load_sse median"
  for kb in $pin_sizes; do
    set -- $(bench_stats $(pin_values unpinned "$kb")) $(bench_stats $(pin_values pinned "$kb")) \
      $(bench_stats $(pin_values likwid "$kb"))
    printf '   %6d  %15.0f %5d%%  %13.0f %5d%%  %15.0f\n' "$kb" "$2" "$5" "$7" "${10}" "${12}"
  done
  for kb in $pin_sizes; do
    su=$(bench_stats $(pin_values unpinned "$kb") | cut -d' ' -f5)
    sp=$(bench_stats $(pin_values pinned "$kb") | cut -d' ' -f5)
    ok=0
    [ $((sp * 2)) -le "$su" ] && ok=1
    [ "$pin_mode" = 1 ] && [ "$ok" = 0 ] && failed=1
    printf '   %6d KB: pinned spread %d%% at most half the unpinned %d%%: %s\n' "$kb" "$sp" "$su" \
      "$(bench_verdict "$pin_mode" "$ok")"
  done
  for kb in 131070 16380; do
    least=0.95
    [ "$kb" = 16380 ] && least=0.90
    bench_judge "$kb KB: pinned 128bSSE2 / load_sse of the same round" "$least" "$pin_mode" \
      $(awk -v kb="$kb" '$3 == kb { v[$1, $2] = $4; r[$1] = 1 }
        END { for (i in r) if (v[i, "likwid"] > 0 && (i, "pinned") in v) print v[i, "pinned"] / v[i, "likwid"] }' \
        "$pin_samples") || failed=1
  done
}

bench_pin() {
  rm -f "$pin_samples"
  rm -rf "$scratch/pin-unpinned" "$scratch/pin-pinned"
  if [ ! -x "$bin/strider64" ] || ! command -v likwid-bench >/dev/null 2>&1; then
    echo "== pinning: strider64 or likwid-bench (Debian package likwid) missing"
    failed=1
    return 0
  fi
  pin_cpus=$(nproc)
  pin_judge=$(bench_scaling)
  [ "$pin_options" = "S 8 T 5 P 3" ] || pin_judge=0
  r=1
  while [ "$r" -le "$bench_rounds" ]; do
    echo "== pinning (round $r of $bench_rounds: strider64 A $pin_options unpinned, with SUITE_PIN=cores, likwid-bench load_sse)"
    pin_strider "$r" unpinned ""
    pin_strider "$r" pinned cores
    pin_likwid "$r"
    r=$((r + 1))
  done
  echo "== pinning: 8-thread 128bSSE2 MB/s over $bench_rounds rounds, $pin_cpus processors"
  [ "$pin_cpus" -ge 9 ] || echo "   (at least 9 processors needed to judge: figures only)"
  [ "$pin_options" = "S 8 T 5 P 3" ] || echo "   (shorter runs than the goals are stated for: figures only)"
  bench_busy "$scratch/pin-unpinned"/round-* "$scratch/pin-pinned"/round-*
  pin_report "$(bench_mode "$pin_judge")"
}

bench_pin

# --- pinning (strider64) -----------------------------------------------------
# Sourced by tools/bench.  What SUITE_PIN=cores buys: rounds that alternate
# strider64 A S 8 T 5 P 3 without pinning, the same with SUITE_PIN=cores,
# and likwid-bench load_sse (which pins its threads) with 8 threads at the
# same per-thread sizes.  Prints, for 8-thread 128bSSE2 at 6 KB, 16380 KB
# and 131070 KB, the relative spread ((max - min) / median) over the rounds
# unpinned and pinned, and the medians beside likwid-bench's.
# Goals, judged only on a machine with at least 9 processors:
#   the pinned spread is at most half the unpinned one at every size;
#   pinned 128bSSE2 reaches 95 % of load_sse at 131070 KB, 90 % at 16380 KB.
# PIN_BENCH_ROUNDS sets the rounds (default 5); PIN_BENCH_OPTIONS replaces
# "S 8 T 5 P 3" (a shorter try; the goals then say so).

pin_sizes="6 16380 131070"
pin_rounds=${PIN_BENCH_ROUNDS:-5}
pin_options=${PIN_BENCH_OPTIONS:-S 8 T 5 P 3}
pin_samples=$scratch/pin-samples.txt

# pin_strider ROUND KIND PIN: one strider64 run with SUITE_PIN=PIN (empty:
# unset); its 8-thread 128bSSE2 figures go to the samples as KIND.
pin_strider() {
  pin_dir=$scratch/pin-$2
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
  awk -v r="$1" -v kind="$2" -v sizes=" $pin_sizes " '
    /Part [0-9]+ - [0-9]+ Thread MBytes/ { threads = $4; next }
    /Milliseconds Tests/ { exit }
    threads == 8 && NF == 8 && index(sizes, " " $1 " ") { print r, kind, $1, $8 }' \
    "$pin_dir/Strider.txt" >>"$pin_samples" 2>/dev/null || true
}

pin_likwid() {
  for kb in $pin_sizes; do
    mbps=$(likwid-bench -t load_sse -w "S0:$((kb * 8))kB:8" 2>/dev/null |
      awk '/^MByte\/s:/ { print int($2); found = 1; exit } END { if (!found) print 0 }')
    echo "$1 likwid $kb $mbps" >>"$pin_samples"
  done
}

pin_report() {
  awk -v sizes="$pin_sizes" -v judge="$1" -v short="$2" '
    { n[$2, $3]++; x[$2, $3, n[$2, $3]] = $4 }
    function sorted(kind, kb,    m, i, j, t) {
      m = n[kind, kb]
      for (i = 1; i <= m; i++) y[i] = x[kind, kb, i]
      for (i = 2; i <= m; i++)
        for (j = i; j > 1 && y[j - 1] > y[j]; j--) { t = y[j]; y[j] = y[j - 1]; y[j - 1] = t }
      return m
    }
    function median(kind, kb,    m) {
      m = sorted(kind, kb)
      if (m == 0) return 0
      return m % 2 ? y[(m + 1) / 2] : (y[m / 2] + y[m / 2 + 1]) / 2
    }
    function spread(kind, kb,    m, med) {
      med = median(kind, kb)
      m = sorted(kind, kb)
      return (m > 0 && med > 0) ? (y[m] - y[1]) / med : 0
    }
    function verdict(ok) { return !judge ? "not judged" : (ok ? "met" : "NOT met") }
    END {
      missed = 0
      print "   Kbytes  unpinned median spread   pinned median spread  load_sse  pinned/load_sse"
      k = split(sizes, kb, " ")
      for (i = 1; i <= k; i++) {
        u = median("unpinned", kb[i]); su = spread("unpinned", kb[i])
        p = median("pinned", kb[i]); sp = spread("pinned", kb[i])
        l = median("likwid", kb[i])
        printf "   %6d  %15d %6.3f  %13d %6.3f  %8d  %15.3f\n", kb[i], u, su, p, sp, l,
               (l > 0 ? p / l : 0)
        ok = sp <= su / 2
        if (judge && !ok) missed = 1
        printf "   %6d KB: pinned spread %.3f <= half the unpinned %.3f: %s\n", kb[i], sp, su,
               verdict(ok)
        if (kb[i] == 131070 || kb[i] == 16380) {
          least = kb[i] == 131070 ? 0.95 : 0.90
          q = l > 0 ? p / l : 0
          if (judge && q < least) missed = 1
          printf "   %6d KB: pinned 128bSSE2 / load_sse %.3f (goal at least %.2f): %s\n", kb[i],
                 q, least, verdict(q >= least)
        }
      }
      if (short) print "   (shorter runs than the goals are stated for)"
      exit missed
    }' "$pin_samples"
}

bench_pin() {
  rm -f "$pin_samples"
  if [ ! -x "$bin/strider64" ] || ! command -v likwid-bench >/dev/null 2>&1; then
    echo "== pinning: strider64 or likwid-bench (Debian package likwid) missing"
    failed=1
    return 0
  fi
  pin_cpus=$(nproc)
  pin_judge=1
  [ "$pin_cpus" -ge 9 ] || pin_judge=0
  pin_short=0
  [ "$pin_options" = "S 8 T 5 P 3" ] && [ "$pin_rounds" -ge 5 ] || { pin_short=1; pin_judge=0; }
  r=1
  while [ "$r" -le "$pin_rounds" ]; do
    echo "== pinning (round $r of $pin_rounds: strider64 A $pin_options unpinned, with SUITE_PIN=cores, likwid-bench load_sse)"
    pin_strider "$r" unpinned ""
    pin_strider "$r" pinned cores
    pin_likwid "$r"
    r=$((r + 1))
  done
  echo "== pinning: 8-thread 128bSSE2 MB/s over $pin_rounds rounds, $pin_cpus processors"
  [ "$pin_cpus" -ge 9 ] || echo "   (at least 9 processors needed to judge: figures only)"
  pin_report "$pin_judge" "$pin_short" || failed=1
}

bench_pin

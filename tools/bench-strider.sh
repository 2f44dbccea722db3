# --- strider -----------------------------------------------------------------
# Sourced by tools/bench.  BENCH_ROUNDS rounds that alternate likwid-bench
# and runs of strider64 A P 3 and strider32 A P 3 (headless; every size and
# thread set, 3 passes instead of the default 10, so that the five rounds
# take minutes rather than half an hour).  Prints per size round 1's 1- and
# 8-thread MB/s of ReadAll and 128bSSE2 beside likwid-bench's load and
# load_sse kernels with the same per-thread buffer (likwid-bench splits one
# working set over its threads), then judges the goals on the medians over
# the rounds, each round's figure taken against likwid-bench's of the same
# round:
#   131070 KB, 8 threads: 128bSSE2 >= 90 % of load_sse; 16380 KB: >= 85 %
#   6 KB: 128bSSE2 8-thread >= 7 x its 1-thread figure
#   6 KB: ReadAll's 8/1-thread ratio >= 95 % of load's 8/1 ratio
#   6 KB, 1 thread: ReadAll >= 1.8 loads per core cycle, 128bSSE2 >= 0.95
#   16-byte loads per core cycle (core clock from core_mhz, same round)
# The goals are judged only on a machine with at least 9 processors, and
# only when no run of the program was marked busy by its contention record.
# BENCH_ROUNDS sets the number of rounds (default 5, at least 5).

strider_sizes="6 24 96 384 768 1536 16380 131070"
strider_rounds=$bench_rounds
strider_samples=$scratch/strider-samples.txt

# strider_run PROGRAM WORDS...: PROGRAM with the option words, headless, in
# a fresh scratch folder per round (strider_r); sets run_dir, run_seconds
# and run_status.
strider_run() {
  strider_program=$1
  shift
  run_program "$strider_program" "$scratch/$strider_program/round-${strider_r:-1}" "$@"
}

# likwid_mbps KERNEL KB_PER_THREAD THREADS: likwid-bench's MByte/s.
likwid_mbps() {
  likwid-bench -t "$1" -w "S0:$(($2 * $3))kB:$3" 2>/dev/null |
    awk '/^MByte\/s:/ { print $2; found = 1; exit } END { if (!found) print 0 }'
}

# strider_likwid_round ROUND [all]: likwid-bench figures the goals need (all:
# every size at 1 and 8 threads, both kernels) into the samples file.
strider_likwid_round() {
  if [ "$2" = all ]; then
    for kb in $strider_sizes; do
      for threads in 1 8; do
        for kernel in load load_sse; do
          echo "$1 likwid $kernel:$kb:$threads $(likwid_mbps $kernel "$kb" "$threads")"
        done
      done
    done >>"$strider_samples"
  else
    {
      echo "$1 likwid load:6:1 $(likwid_mbps load 6 1)"
      echo "$1 likwid load:6:8 $(likwid_mbps load 6 8)"
      echo "$1 likwid load_sse:16380:8 $(likwid_mbps load_sse 16380 8)"
      echo "$1 likwid load_sse:131070:8 $(likwid_mbps load_sse 131070 8)"
    } >>"$strider_samples"
  fi
}

# strider_round ROUND PROGRAM WORDS...: one strider run and its samples.
strider_round() {
  strider_r=$1
  strider_p=$2
  shift 2
  strider_mhz=$(core_mhz)
  strider_run "$strider_p" "$@"
  if [ "$run_status" -ne 0 ]; then
    echo "   $strider_p $*: exit status $run_status"
    failed=1
  fi
  echo "$strider_r $strider_p mhz $strider_mhz" >>"$strider_samples"
  echo "$strider_r $strider_p seconds $run_seconds" >>"$strider_samples"
  if strider_rows_read=$(strider_rows "$run_dir" "${strider_p#strider}"); then
    echo "$strider_rows_read" |
      awk -v r="$strider_r" -v p="$strider_p" \
        '{ print r, p, "ReadAll:" $2 ":" $1, $3; print r, p, "128bSSE2:" $2 ":" $1, $4 }' \
        >>"$strider_samples"
  else
    echo "$strider_rows_read"
    failed=1
  fi
}

# strider_table PROGRAM: round 1's figures beside likwid-bench's.
strider_table() {
  awk -v p="$1" -v sizes="$strider_sizes" '
    $1 == 1 && $2 == p { s[$3] = $4 }
    $1 == 1 && $2 == "likwid" { l[$3] = $4 }
    function ratio(a, b) { return b > 0 ? sprintf("%5.2f", a / b) : "    -" }
    END {
      printf "   run: %s s, core clock %s MHz\n", s["seconds"], s["mhz"]
      print "   Kbytes threads  ReadAll     load ratio 128bSSE2 load_sse ratio"
      n = split(sizes, kb, " ")
      for (i = 1; i <= n; i++)
        for (t = 1; t <= 8; t += 7) {
          a = s["ReadAll:" kb[i] ":" t] + 0; b = l["load:" kb[i] ":" t] + 0
          c = s["128bSSE2:" kb[i] ":" t] + 0; d = l["load_sse:" kb[i] ":" t] + 0
          printf "   %6d %7d %8d %8d %s %8d %8d %s\n", kb[i], t, a, b, ratio(a, b), c, d,
                 ratio(c, d)
        }
    }' "$strider_samples"
}

# strider_values PROGRAM WORD_BYTES GOAL: the goal's figure in every round
# of PROGRAM, beside likwid-bench's of the same round where it is the
# reference (round 1 shares one likwid-bench set; strider32's later rounds
# have their own, "Nb").  GOAL: s131070, s16380 (128bSSE2 over load_sse at
# 8 threads), s81 (128bSSE2 8/1 threads at 6 KB), a81 (ReadAll's 8/1 over
# load's), alpc, slpc (loads per core cycle on one thread at 6 KB).
strider_values() {
  awk -v p="$1" -v word="$2" -v goal="$3" '
    $2 == p || $2 == "likwid" { v[$1, $2, $3] = $4; if ($2 == p) rounds[$1] = 1 }
    END {
      for (r in rounds) {
        l = (p == "strider32" && (r "b", "likwid", "load:6:1") in v) ? r "b" : r
        mhz = v[r, p, "mhz"]
        a1 = v[r, p, "ReadAll:6:1"]; a8 = v[r, p, "ReadAll:6:8"]
        s1 = v[r, p, "128bSSE2:6:1"]; s8 = v[r, p, "128bSSE2:6:8"]
        l1 = v[l, "likwid", "load:6:1"]; l8 = v[l, "likwid", "load:6:8"]
        if (goal == "s131070" || goal == "s16380") {
          kb = substr(goal, 2); ref = v[l, "likwid", "load_sse:" kb ":8"]
          if (ref > 0) print v[r, p, "128bSSE2:" kb ":8"] / ref
        }
        if (goal == "s81" && s1 > 0) print s8 / s1
        if (goal == "a81" && a1 > 0 && l1 > 0 && l8 > 0) print (a8 / a1) / (l8 / l1)
        if (goal == "alpc" && mhz > 0) print a1 / word / mhz
        if (goal == "slpc" && mhz > 0) print s1 / 16 / mhz
      }
    }' "$strider_samples"
}

# strider_goals PROGRAM WORD_BYTES JUDGE: the goals on the medians of the
# rounds (JUDGE as bench_judge takes it); returns 1 when a judged goal is
# missed.
strider_goals() {
  strider_p=$1
  strider_w=$2
  strider_j=$3
  strider_missed=0
  for strider_goal in "s131070 0.90 131070 KB, 8 threads: 128bSSE2 / load_sse of the same round" \
    "s16380 0.85 16380 KB, 8 threads: 128bSSE2 / load_sse of the same round" \
    "s81 7 6 KB: 128bSSE2 8-thread / 1-thread" \
    "a81 0.95 6 KB: ReadAll 8/1 ratio / load 8/1 ratio of the same round" \
    "alpc 1.8 6 KB, 1 thread: ReadAll loads per core cycle" \
    "slpc 0.95 6 KB, 1 thread: 128bSSE2 16-byte loads per core cycle"; do
    set -- $strider_goal
    strider_key=$1
    strider_least=$2
    shift 2
    bench_judge "$*" "$strider_least" "$strider_j" $(strider_values "$strider_p" "$strider_w" "$strider_key") ||
      strider_missed=1
  done
  return $strider_missed
}

bench_strider() {
  rm -f "$strider_samples"
  rm -rf "$scratch/strider64" "$scratch/strider32"
  strider_missing=0
  for program in strider64 strider32; do
    if [ ! -x "$bin/$program" ]; then
      echo "== $program: not built"
      strider_missing=1
    fi
  done
  if ! command -v likwid-bench >/dev/null 2>&1; then
    echo "== strider: likwid-bench not installed (Debian package likwid)"
    strider_missing=1
  fi
  if [ "$strider_missing" -ne 0 ]; then
    failed=1
    return 0
  fi
  strider_cpus=$(nproc)
  strider_judge=$(bench_scaling)

  echo "== strider (round 1 of $strider_rounds: likwid-bench at every size, then strider64 A P 3, strider32 A P 3)"
  strider_likwid_round 1 all
  strider_round 1 strider64 A P 3
  strider_round 1 strider32 A P 3
  r=2
  while [ "$r" -le "$strider_rounds" ]; do
    echo "== strider (round $r of $strider_rounds: likwid-bench and strider64 A P 3, strider32 A P 3)"
    strider_likwid_round "$r"
    strider_round "$r" strider64 A P 3
    strider_likwid_round "${r}b"
    strider_round "$r" strider32 A P 3
    r=$((r + 1))
  done

  for program in strider64 strider32; do
    echo "== $program A P 3: MB/s in round 1 beside likwid-bench (same per-thread buffer)"
    strider_table "$program"
  done
  if [ "$strider_judge" -eq 0 ]; then
    echo "== strider goals: $strider_cpus processors, at least 9 needed: figures only"
  fi
  for program in strider64 strider32; do
    [ "$program" = strider64 ] && word=8 || word=4
    echo "== $program goals (medians of $strider_rounds rounds alternating with likwid-bench)"
    bench_busy "$scratch/$program"/round-*
    strider_goals "$program" "$word" "$(bench_mode "$strider_judge")" || failed=1
  done
}

bench_strider

# make bench section of the register-add speed test (sourced by tools/bench).
# BENCH_ROUNDS rounds of addspeed64 A and addspeed32 A, alternating, each in
# a fresh scratch folder, the core clock measured by coreclock right before
# and after each run.  From DUZIdid.txt as benchlog reads it: the separate MIPS and MFLOPS and
# the eight-thread scenario's figures with their ratio to the separate rate
# of their kind (round 1 printed whole), and the rates per core clock cycle.
# Rates are the best of the three passes.  Goals, judged on the medians of
# the rounds on machines with at least 9 processors and no run marked busy:
# the lowest eight-thread figure at least 95% of its separate rate, the
# separate integer rate at least 3.9 instructions and the SSE rate at least
# 5.1 operations per cycle.

# run_addspeed NAME ROUND: like run_program, with option A.
run_addspeed() {
  run_program "$1" "$scratch/$1/round-$2" A
}

bench_addspeed() {
  as_cpus=$(nproc)
  as_judge=$(bench_scaling)
  bench_programs addspeed64 addspeed32
  as_programs=$bench_built
  [ -n "$as_programs" ] || return 0
  as_samples=$scratch/addspeed-samples.txt
  rm -f "$as_samples"
  echo "== addspeed ($bench_rounds rounds of$as_programs A, alternating, about 20 seconds a run)"
  r=1
  while [ "$r" -le "$bench_rounds" ]; do
    for program in $as_programs; do
      mhz_before=$(core_mhz) || mhz_before=0
      run_addspeed "$program" "$r"
      mhz_after=$(core_mhz) || mhz_after=0
      if [ "$run_status" -ne 0 ]; then
        echo "   $program round $r: exit status $run_status"
        failed=1
      fi
      # The higher clock reading: a rate per cycle is never flattered by a dip.
      mhz=$(awk -v a="$mhz_before" -v b="$mhz_after" 'BEGIN { print (a > b ? a : b) }')
      if as_f=$(addspeed_figures "$run_dir" "${program#addspeed}" "$mhz" 0); then
        echo "$program $r $as_f $run_seconds $mhz_before $mhz_after" >>"$as_samples"
      else
        echo "$as_f"
        failed=1
      fi
    done
    r=$((r + 1))
  done
  for program in $as_programs; do
    echo "== $program A"
    addspeed_figures "$scratch/$program/round-1" "${program#addspeed}" \
      "$(awk -v p="$program" '$1 == p && $2 == 1 { print ($7 > $8 ? $7 : $8) }' "$as_samples")" 1 | sed '$d'
    awk -v p="$program" '$1 == p {
        printf "   round %d: %s s, core clock %d MHz before, %d after; %.2f flops and %.2f instructions per cycle, lowest eight-thread figure %.1f%% of separate\n",
               $2, $6, $7, $8, $3, $4, 100 * $5 }' "$as_samples"
    bench_busy "$scratch/$program"/round-*
    as_mode=$(bench_mode "$as_judge")
    [ "$as_judge" -eq 0 ] && echo "   ($as_cpus processors: the goals need 9)"
    bench_judge "lowest eight-thread figure / its separate rate" 0.95 "$as_mode" \
      $(awk -v p="$program" '$1 == p { print $5 }' "$as_samples") || failed=1
    bench_judge "separate integer instructions per core cycle" 3.9 "$as_mode" \
      $(awk -v p="$program" '$1 == p { print $4 }' "$as_samples") || failed=1
    bench_judge "separate SSE floating-point operations per core cycle" 5.1 "$as_mode" \
      $(awk -v p="$program" '$1 == p { print $3 }' "$as_samples") || failed=1
  done
}

bench_addspeed

# make bench section of the memory access benchmark (sourced by tools/bench).
# BENCH_ROUNDS rounds; each round runs, for hopscan64 and then hopscan32,
# likwid-bench's load kernel (the reference), the core clock from a
# dependent-add chain and the program's whole run (A, headless, a fresh
# folder per round).  Prints round 1's 1- and 8-thread MB/s of every kind
# and size with their ratio, then judges on the medians of the rounds
# (machines with at least 9 processors, no run marked busy):
# - Serial RD at 6 KB, one thread: at least 1.8 element accesses (7.2 bytes)
#   per core cycle;
# - Serial RD at 6 KB, 8 threads against 1: at least 95% of likwid-bench's
#   load ratio of the same round, 48 KB on 8 threads (6 KB each) against
#   6 KB on one.

# hopscan_run NAME ROUND: NAME A in a fresh folder without a display; sets
# run_dir, run_seconds and run_status like run_program.
hopscan_run() {
  run_program "$1" "$scratch/$1/round-$2" A
}

# hopscan_likwid WORKGROUP: likwid-bench load's MB/s.
hopscan_likwid() {
  likwid-bench -t load -w "$1" 2>/dev/null |
    awk '/^MByte\/s:/ { print $2; found = 1; exit } END { if (!found) print 0 }'
}

bench_hopscan() {
  hs_cpus=$(nproc)
  hs_judge=$(bench_scaling)
  bench_programs hopscan64 hopscan32
  hs_programs=$bench_built
  [ -n "$hs_programs" ] || return 0
  if ! command -v likwid-bench >/dev/null 2>&1; then
    echo "== hopscan: likwid-bench not installed (Debian package likwid)"
    failed=1
    return 0
  fi
  hs_samples=$scratch/hopscan-samples.txt
  rm -f "$hs_samples"
  r=1
  while [ "$r" -le "$bench_rounds" ]; do
    echo "== hopscan (round $r of $bench_rounds: likwid-bench load, then$hs_programs A; a whole run takes about 25 minutes for hopscan64 and 18 for hopscan32 on 15 processors)"
    for program in $hs_programs; do
      hs_l1=$(hopscan_likwid S0:6kB:1)
      hs_l8=$(hopscan_likwid S0:48kB:8)
      hs_mhz=$(core_mhz)
      hopscan_run "$program" "$r"
      if [ "$run_status" -ne 0 ]; then
        echo "   $program round $r: exit status $run_status"
        failed=1
      fi
      if hs_f=$(hopscan_figures "$run_dir" "${program#hopscan}" 0); then
        echo "$program $r $hs_mhz $hs_l1 $hs_l8 $hs_f $run_seconds" >>"$hs_samples"
      else
        echo "$hs_f"
        failed=1
      fi
    done
    r=$((r + 1))
  done
  for program in $hs_programs; do
    echo "== $program A ($hs_cpus processors)"
    hopscan_figures "$scratch/$program/round-1" "${program#hopscan}" 1 | sed '$d'
    # Per round: element accesses per cycle, and our 8/1 over likwid-bench's.
    awk -v p="$program" '$1 == p {
        printf "   round %d: %s s, core clock %d MHz, Serial RD 6 KB %d MB/s on 1 thread, %d on 8; likwid-bench load %d, %d\n",
               $2, $8, $3, $6, $7, $4, $5 }' "$hs_samples"
    hs_cycle=$(awk -v p="$program" '$1 == p && $3 > 0 { print $6 / 4 / $3 }' "$hs_samples")
    hs_ratio=$(awk -v p="$program" '$1 == p && $4 > 0 && $5 > 0 && $6 > 0 { print ($7 / $6) / ($5 / $4) }' "$hs_samples")
    bench_busy "$scratch/$program"/round-*
    hs_mode=$(bench_mode "$hs_judge")
    [ "$hs_judge" -eq 0 ] && echo "   ($hs_cpus processors: the goals need 9)"
    bench_judge "Serial RD 6 KB, 1 thread: element accesses per core cycle" 1.8 "$hs_mode" $hs_cycle || failed=1
    bench_judge "Serial RD 6 KB: 8/1-thread ratio over likwid-bench load's 8/1" 0.95 "$hs_mode" $hs_ratio || failed=1
  done
}

bench_hopscan

# make bench section of the memory access benchmark (sourced by tools/bench).
# Runs hopscan64 A and hopscan32 A headless in a fresh scratch folder, prints
# the 1- and 8-thread MB/s of every kind and size with their ratio, beside
# likwid-bench's load kernel (median of three runs each, taken just before)
# and the core clock from a dependent-add chain.  Goals, judged on machines
# with at least 9 processors:
# - Serial RD at 6 KB, one thread: at least 1.8 element accesses (7.2 bytes)
#   per core cycle;
# - Serial RD at 6 KB, 8 threads against 1: at least 95% of likwid-bench's
#   load ratio, 48 KB on 8 threads (6 KB each) against 6 KB on one.

# hopscan_run NAME: NAME A in a fresh folder without a display; sets
# run_dir, run_seconds and run_status like run_program.
hopscan_run() {
  run_dir=$scratch/$1
  rm -rf "$run_dir"
  mkdir -p "$run_dir"
  hs_start=$(now)
  run_status=0
  (cd "$run_dir" && unset DISPLAY && "$bin/$1" A </dev/null >console.txt 2>&1) || run_status=$?
  run_seconds=$(awk -v a="$hs_start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
}

# likwid_mbps WORKGROUP: median MB/s of three likwid-bench load runs.
likwid_mbps() {
  for hs_i in 1 2 3; do
    likwid-bench -t load -w "$1" 2>/dev/null | awk '/^MByte\/s:/ { print $2 }'
  done | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else print v[int((NR + 1) / 2)] }'
}

bench_hopscan() {
  hs_cpus=$(nproc)
  for program in hopscan64 hopscan32; do
    if [ ! -x "$bin/$program" ]; then
      echo "== $program: not built"
      failed=1
      continue
    fi
    if command -v likwid-bench >/dev/null 2>&1; then
      hs_l1=$(likwid_mbps S0:6kB:1)
      hs_l8=$(likwid_mbps S0:48kB:8)
      hs_l96=$(likwid_mbps S0:96kB:1)
    else
      echo "   likwid-bench not found (package likwid)"
      hs_l1=0 hs_l8=0 hs_l96=0
      failed=1
    fi
    hs_mhz=$(core_mhz)
    echo "== $program A (running; a whole run takes about 5 minutes on 15 processors, longer on fewer)"
    hopscan_run "$program"
    if [ "$run_status" -ne 0 ]; then
      echo "   exit status $run_status"
      failed=1
    fi
    echo "   whole run: $run_seconds s; core clock (dependent adds): $hs_mhz MHz; $hs_cpus processors"
    awk -v mhz="$hs_mhz" -v l1="$hs_l1" -v l8="$hs_l8" -v l96="$hs_l96" -v cpus="$hs_cpus" '
      function figures(line, row,   s, v) {
        for (s = 0; s < 8; s++) {
          v = substr(line, 12 + 8 * s, 8)
          if (v ~ /[0-9]/) { mbps[row, s] = v + 0; if (s + 1 > sizes) sizes = s + 1 }
        }
      }
      /^ #####/ { one = total = sizes = single = eight = 0 }  # a new block
      /^ 1 Thread$/ { single = 1; next }
      single && /^ (Serial|Random) R[DW] / { figures($0, ++one); if (one == 4) single = 0; next }
      /^ 8 Threads$/ { eight = 1; next }
      eight && /^ Total / { figures($0, 4 + ++total); next }
      END {
        if (one < 4 || total < 4) { print "   no complete results in Hoplog.txt"; exit 1 }
        split("6 KB,24 KB,96 KB,384 KB,768 KB,1536 KB,12 MB,96 MB", head, ",")
        split("Serial RD,Serial RW,Random RD,Random RW", kind, ",")
        print "   MB/s                 1 thread  8 threads   8/1"
        for (k = 1; k <= 4; k++)
          for (s = 0; s < sizes; s++)
            printf "   %-9s %-8s %10.0f %10.0f %5.2f\n", kind[k], head[s + 1], mbps[k, s],
                   mbps[4 + k, s], (mbps[k, s] > 0 ? mbps[4 + k, s] / mbps[k, s] : 0)
        printf "   likwid-bench load, 1 thread: 6 KB %.0f MB/s, 96 KB %.0f MB/s; 8 threads of 6 KB: %.0f MB/s\n", l1, l96, l8
        per_cycle = (mhz > 0) ? mbps[1, 0] / 4 / mhz : 0
        ours = (mbps[1, 0] > 0) ? mbps[5, 0] / mbps[1, 0] : 0
        peer = (l1 > 0) ? l8 / l1 : 0
        judged = cpus >= 9
        verdict1 = per_cycle >= 1.8 ? "met" : "NOT met"
        verdict2 = (peer > 0 && ours >= 0.95 * peer) ? "met" : "NOT met"
        if (!judged) { verdict1 = verdict1 ", not judged below 9 processors"; verdict2 = verdict2 ", not judged below 9 processors" }
        printf "   Serial RD 6 KB, 1 thread: %.2f element accesses (%.2f bytes) per core cycle (goal at least 1.8: %s)\n",
               per_cycle, 4 * per_cycle, verdict1
        printf "   Serial RD 6 KB, 8/1 threads: %.2f; likwid-bench load 8/1: %.2f; ours is %.0f%% of it (goal at least 95%%: %s)\n",
               ours, peer, (peer > 0 ? 100 * ours / peer : 0), verdict2
        if (judged && (per_cycle < 1.8 || peer <= 0 || ours < 0.95 * peer)) exit 1
      }' "$run_dir/Hoplog.txt" || failed=1
  done
}

bench_hopscan

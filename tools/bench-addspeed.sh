# make bench section of the register-add speed test (sourced by tools/bench).
# Runs addspeed64 A and addspeed32 A in a fresh scratch folder each, reads
# DUZIdid.txt and prints the separate MIPS and MFLOPS, every thread of the
# eight-thread scenario with its ratio to the separate rate of its kind,
# and the rates per core clock cycle (the core clock measured by coreclock
# right before and after the run).  Rates are the best of the three passes.
# Goals, judged on machines with at least 9 processors: every eight-thread
# figure at least 95% of its separate rate, the separate integer rate at
# least 3.9 instructions and the SSE rate at least 5.1 operations per cycle.

# run_addspeed NAME: like run_program, with option A.
run_addspeed() {
  run_dir=$scratch/$1
  rm -rf "$run_dir"
  mkdir -p "$run_dir"
  start=$(now)
  run_status=0
  (cd "$run_dir" && "$bin/$1" A </dev/null >console.txt 2>&1) || run_status=$?
  run_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
}

bench_addspeed() {
  cores=$(nproc)
  for program in addspeed64 addspeed32; do
    if [ ! -x "$bin/$program" ]; then
      echo "== $program: not built"
      failed=1
      continue
    fi
    echo "== $program A (running, about 20 seconds)"
    mhz_before=$(core_mhz) || mhz_before=0
    run_addspeed "$program"
    mhz_after=$(core_mhz) || mhz_after=0
    if [ "$run_status" -ne 0 ]; then
      echo "   exit status $run_status"
      failed=1
    fi
    echo "   whole run: $run_seconds s; core clock $mhz_before MHz before, $mhz_after MHz after"
    awk -v cores="$cores" -v mhz_a="$mhz_before" -v mhz_b="$mhz_after" '
      function best(a, b, c) { m = a; if (b > m) m = b; if (c > m) m = c; return m }
      /^  Separate Tests$/ { section = "separate"; next }
      /^  Two Threads/ || /^  Four Threads/ || /^  Six Threads/ { section = ""; next }
      /^  Eight Threads/ { section = "eight"; next }
      /^  Total/ { next }
      section != "" && /MFLOPS|MIPS/ {
        kind = ($0 ~ /MIPS/) ? "int" : "float"
        rate = best($(NF - 2), $(NF - 1), $NF)
        if (section == "separate") separate[kind] = rate
        else { n++; eight_kind[n] = kind; eight_rate[n] = rate; label[n] = $0 }
      }
      END {
        if (separate["int"] <= 0 || separate["float"] <= 0 || n != 8) {
          print "   no complete results in DUZIdid.txt"; exit 1
        }
        mhz = mhz_a > mhz_b ? mhz_a : mhz_b
        judged = cores >= 9
        missed = 0
        printf "   separate: %d MFLOPS, %d MIPS\n", separate["float"], separate["int"]
        if (mhz > 0) {
          flops = separate["float"] / mhz; ipc = separate["int"] / mhz
          printf "   per core cycle at %d MHz: %.2f floating-point operations (goal 5.1), %.2f integer instructions (goal 3.9)\n", mhz, flops, ipc
          if (flops < 5.1 || ipc < 3.9) missed = 1
        } else {
          print "   core clock not measured"; missed = 1
        }
        print "   eight threads      rate   of separate"
        fthread = 0; ithread = 0
        for (i = 1; i <= n; i++) {
          # d1, d3, d5, d7 are the floating-point rows, d2, d4, d6, d8 the integer ones.
          name = eight_kind[i] == "float" ? "d" (2 * fthread++ + 1) " MFLOPS" : "d" (2 * ++ithread) " MIPS  "
          ratio = eight_rate[i] / separate[eight_kind[i]]
          printf "   %-14s %8d   %6.1f%%\n", name, eight_rate[i], 100 * ratio
          if (ratio < 0.95) missed = 1
        }
        if (!judged) {
          printf "   goals not judged: %d processors, at least 9 needed\n", cores
          exit 0
        }
        printf "   goals (every thread >= 95%% of separate, 3.9 IPC, 5.1 flops/cycle): %s\n", (missed ? "NOT met" : "met")
        exit missed
      }' "$run_dir/DUZIdid.txt" || failed=1
  done
}

bench_addspeed

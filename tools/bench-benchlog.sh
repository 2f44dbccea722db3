# --- benchlog -----------------------------------------------------------------
# Sourced by tools/bench (alone: BENCH_SECTIONS=benchlog tools/bench BIN_DIR).
# Makes a 200 MB results file of real blocks
# (tools/make-big-results.sh), then BENCH_ROUNDS rounds that each time awk
# 'END{print NR}' on it (the reference: the floor for any line reader) and
# benchlog json, csv and summary (output to /dev/null), with their peak
# memory from /usr/bin/time and how busy the machine was during each
# command (contention_of; one processor used).  Goals, per command, on the
# medians of the rounds:
#   peak resident memory <= 3 x the input size + 64 MB
#   at least 40 MB of input per second of processor time (one core)
# BENCHLOG_BENCH_MB sets the file size in MB (default 200).

bench_benchlog() {
  if [ ! -x "$bin/benchlog" ]; then
    echo "== benchlog: not built"
    failed=1
    return
  fi
  if [ ! -x /usr/bin/time ]; then
    echo "== benchlog: /usr/bin/time missing (Debian package time)"
    failed=1
    return
  fi
  dir=$scratch/benchlog
  rm -rf "$dir"
  mkdir -p "$dir"
  big=$dir/big.txt
  sh "$root/tools/make-big-results.sh" "$big" "${BENCHLOG_BENCH_MB:-200}"
  bytes=$(wc -c < "$big")
  bl_limit=$(awk -v b="$bytes" 'BEGIN { printf "%d", (3 * b + 64e6) / 1048576 }')
  echo "== benchlog on $big: $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }') of the fixtures' blocks; $bench_rounds rounds"
  echo "   round command   wall s    cpu s   MB/s (cpu)   peak MB"
  : >"$dir/samples.txt"
  r=1
  while [ "$r" -le "$bench_rounds" ]; do
    for cmd in awk json csv summary; do
      mkdir -p "$dir/$cmd"
      if [ "$cmd" = awk ]; then
        contention_of "$dir/$cmd/busy.txt" 1 /usr/bin/time -f "%e %U %S %M" -o "$dir/time.txt" \
          awk 'END{print NR}' "$big" > "$dir/out.txt" 2>"$dir/err.txt" || true
      else
        contention_of "$dir/$cmd/busy.txt" 1 /usr/bin/time -f "%e %U %S %M" -o "$dir/time.txt" \
          "$bin/benchlog" "$cmd" "$big" > /dev/null 2>"$dir/err.txt" || true
      fi
      # The last line: time writes "Command exited with non-zero status" first when it did.
      tail -n 1 "$dir/time.txt" | awk -v cmd="$cmd" -v b="$bytes" '
        { cpu = $2 + $3; print cmd, (cpu > 0 ? b / 1e6 / cpu : 0), $4 / 1024, $1, cpu }' >>"$dir/samples.txt"
      tail -n 1 "$dir/samples.txt" | awk -v r="$r" '{ printf "   %5d %-8s %7.2f %8.2f %12.1f %9.1f\n", r, $1, $4, $5, $2, $3 }'
      if [ "$cmd" != awk ] && [ -s "$dir/err.txt" ]; then
        echo "   benchlog $cmd reported: $(head -n 1 "$dir/err.txt")"
        failed=1
      fi
    done
    r=$((r + 1))
  done
  for cmd in awk json csv summary; do
    echo "== benchlog $cmd"
    bench_busy "$dir/$cmd"
    bl_mode=$(bench_mode 1)
    [ "$cmd" = awk ] && bl_mode=0
    bench_judge "MB of input per processor second" 40 "$bl_mode" \
      $(awk -v c="$cmd" '$1 == c { print $2 }' "$dir/samples.txt") || failed=1
    bench_judge "peak resident MB" "<=$bl_limit" "$bl_mode" \
      $(awk -v c="$cmd" '$1 == c { print $3 }' "$dir/samples.txt") || failed=1
  done
  echo "   (awk is the reference, not judged)"
  rm -f "$big"
}

bench_benchlog

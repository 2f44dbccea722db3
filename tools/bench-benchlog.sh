# --- benchlog -----------------------------------------------------------------
# Sourced by tools/bench (or run alone: sh tools/bench-benchlog.sh BIN_DIR).
# Makes a 200 MB results file of real blocks (tools/make-big-results.sh),
# then times awk 'END{print NR}' on it (the floor for any line reader) and
# benchlog json, csv and summary (output to /dev/null), with their peak
# memory from /usr/bin/time.  Goals, per command:
#   peak resident memory <= 3 x the input size + 64 MB
#   at least 40 MB of input per second of processor time (one core)
# BENCHLOG_BENCH_MB sets the file size in MB (default 200).

if [ -z "${scratch:-}" ]; then
  bin=$(cd "$1" && pwd)
  root=$(cd "$(dirname "$0")/.." && pwd)
  scratch=$root/bench-scratch
  failed=0
  benchlog_alone=1
fi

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
  echo "== benchlog on $big: $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'), $(grep -cE '^ (\*|#){40,} *$' "$big") blocks"
  echo "   command   wall s    cpu s   MB/s (cpu)   peak MB   goal (<= $(awk -v b="$bytes" 'BEGIN { printf "%d", (3 * b + 64e6) / 1e6 }') MB, >= 40 MB/s)"
  for cmd in awk json csv summary; do
    if [ "$cmd" = awk ]; then
      /usr/bin/time -f "%e %U %S %M" -o "$dir/time.txt" awk 'END{print NR}' "$big" > "$dir/out.txt" 2>"$dir/err.txt" || true
    else
      /usr/bin/time -f "%e %U %S %M" -o "$dir/time.txt" "$bin/benchlog" "$cmd" "$big" > /dev/null 2>"$dir/err.txt" || true
    fi
    # The last line: time writes "Command exited with non-zero status" first when it did.
    tail -n 1 "$dir/time.txt" | awk -v cmd="$cmd" -v b="$bytes" '
      {
        cpu = $2 + $3; rate = cpu > 0 ? b / 1e6 / cpu : 0; peak = $4 / 1024
        goal = ""
        if (cmd != "awk") {
          ok = (peak * 1048576 <= 3 * b + 64e6) && rate >= 40
          goal = ok ? "met" : "NOT met"
        }
        printf "   %-8s %7.2f %8.2f %12.1f %9.1f   %s\n", cmd, $1, cpu, rate, peak, goal
        if (goal == "NOT met") exit 1
      }' || failed=1
    if [ "$cmd" != awk ] && [ -s "$dir/err.txt" ]; then
      echo "   benchlog $cmd reported: $(head -n 1 "$dir/err.txt")"
      failed=1
    fi
  done
  rm -f "$big"
}

bench_benchlog
if [ -n "${benchlog_alone:-}" ]; then exit $failed; fi

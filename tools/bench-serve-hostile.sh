# make bench's hostile rows against the results service at full size
# (sourced by tools/bench-serve.sh; tests/serve_hostile_test.cpp runs them
# scaled down).  On SQLite, each row against a service of its own (default
# --memory 512M) on one database holding 50 four-file machines:
#   1,500 slow readers of the /compare of those 50 (some 2.5 MB), reading nothing;
#   16 uploads of 15.9 MB at once;
#   8 rounds of 300 uploads and /;
#   8,840 slow-header connections from 17 /24s (more than the 8,192 cap), reconnecting.
# tools/serve-crowd prints each row; the goals: the peak (VmHWM) within the
# 512 MB budget of the size at the start, RSS within 64 MB of it after 5 s
# idle, and the probe (from another /24) with a p99 under 100 ms.

serve_crowd="$build/tools/serve-crowd"

# hostile_figure LINE WHAT: the number before " MB" or " ms" after WHAT.
hostile_figure() {
  echo "$1" | sed -n "s|.*$2 \([0-9.]*\) [Mm][Bs].*|\1|p"
}

bench_serve_hostile() {
  if [ ! -x "$serve_crowd" ]; then
    echo "== benchlog serve, hostile rows: serve-crowd not built"
    failed=1
    return
  fi
  hd=$scratch/serve-hostile
  rm -rf "$hd"
  mkdir -p "$hd"
  db=$hd/results.sqlite
  "$bin/benchlog" token add bench --db "$db" >"$hd/token" 2>/dev/null
  echo "== benchlog serve, hostile rows at full size (SQLite, --memory 512M)"
  for row in "slow-readers 1500" "uploads 16" "rounds 8 300" "addresses 8840 17"; do
    set -- $row
    if ! serve_start "$db" "$hd"; then
      echo "   $1: the service did not start: $(cat "$hd/serve.err")"
      failed=1
      continue
    fi
    if [ ! -e "$hd/loaded" ]; then
      "$serve_load" upload "$serve_url" "$hd/token" "$serve_fixtures" 50 8 >/dev/null && touch "$hd/loaded"
    fi
    case $1 in
      slow-readers) line=$(SERVE_PID=$serve_pid "$serve_crowd" slow-readers "$serve_url" "$2") ;;
      uploads) line=$(SERVE_PID=$serve_pid "$serve_crowd" uploads "$serve_url" "$hd/token" "$serve_fixtures" "$2") ;;
      rounds) line=$(SERVE_PID=$serve_pid "$serve_crowd" rounds "$serve_url" "$hd/token" "$serve_fixtures" "$2" "$3") ;;
      addresses) line=$(SERVE_PID=$serve_pid "$serve_crowd" addresses "$serve_url" "$2" "$3") ;;
    esac
    echo "   $line"
    kill "$serve_pid"
    wait "$serve_pid" 2>/dev/null || true
    start=$(echo "$line" | sed -n 's|.*VmHWM [0-9.]* MB (\([0-9.]*\) MB at the start.*|\1|p')
    peak=$(hostile_figure "$line" "VmHWM")
    idle=$(echo "$line" | sed -n 's|.*RSS \([0-9.]*\) MB after 5 s idle.*|\1|p')
    p99=$(hostile_figure "$line" "p99")
    bench_judge "$1: peak above the start, MB" "<512" 1 "$(awk -v a="$peak" -v b="$start" 'BEGIN { print a - b }')" || failed=1
    bench_judge "$1: RSS after 5 s idle above the start, MB" "<64" 1 "$(awk -v a="$idle" -v b="$start" 'BEGIN { print a - b }')" || failed=1
    bench_judge "$1: the probe's p99, ms" "<100" 1 "$p99" || failed=1
  done
}

bench_serve_hostile

# make bench section of the results service (sourced by tools/bench).
# For SQLite and for PostgreSQL (a throw-away cluster made with initdb in
# the scratch folder, run as nobody when make bench runs as root), in each
# of BENCH_ROUNDS rounds on a fresh database: 16 clients upload 1,000
# different four-file sets (1,000 machines stored; each machine's figures
# varied by serve-load from a seed), then 50 clients read
# /compare of 10 machines picked at random, 2,000 times, twice (the first
# pass fills the service's figure cache; the goal is judged on the second);
# then one kept-alive connection reads /compare of 10 machines 20 times and
# the / page of the 1,000 machines 20 times.
# Prints each round's sets uploaded per second with the service's CPU time
# per set, the p50/p99 of the reads with the service's CPU time per
# request, and how busy the machine was in each run; then judges each goal
# on the median of the rounds, with their spread.
# How busy: serve-load samples /proc/stat at the start and end of each run
# and applies the contention record's rule (tools/serve-load.cpp), with the
# CPU time of serve-load, the service and the database server counted as
# the run's own; the many-client runs count as using every processor, the
# kept-alive ones two.  The records are kept in the scratch folder
# (contention.jsonl); a goal with a run marked busy is "not judged:
# machine busy".
# Goals: at least 500 sets per second on each database; p99 of /compare
# under 50 ms with 50 clients; kept alive, /compare p50 under 5 ms and p99
# under 20 ms, / p99 under 50 ms.
# Then, on SQLite, the database at scale: BENCH_SERVE_MACHINES (1,000)
# machines with BENCH_SERVE_RUNS (30) runs each, made by serve-load make (its
# time printed, with the sets a second and how busy the machine was); the
# service started again on it: / on its first request, kept alive / 100
# times, / up to 200 times while 16 clients upload another run of every
# machine (only reads made while they upload count; read from another
# network, then again from the uploads' address), and /compare of 50
# machines 20 times (after 20 that fill the cache and make each machine's
# stored comparison input again), then /compare of 50 on the first request
# after another start (stated).  Goals: / p99 under 50 ms, also while
# uploads run (from either address); /compare of 50 machines p99 under
# 50 ms (judged once: one database, one run each).

serve_load="$build/tools/serve-load"
serve_fixtures="$root/tests/fixtures/benchlog/machineA"

# serve_start DB DIR [OPTION]: starts benchlog serve (with OPTION) on a
# free loopback port; sets serve_pid and serve_url.
serve_start() {
  rm -f "$2/serve.out"
  "$bin/benchlog" serve --db "$1" --listen 127.0.0.1:0 ${3:+"$3"} >"$2/serve.out" 2>"$2/serve.err" &
  serve_pid=$!
  serve_url=""
  for _ in $(seq 100); do
    serve_url=$(sed -n 's|.* on \(http://[^ ]*\)/$|\1|p' "$2/serve.out" 2>/dev/null)
    [ -n "$serve_url" ] && return 0
    sleep 0.1
  done
  return 1
}

# serve_figure LINE WHAT: the number before WHAT in LINE ("sets/s", "ms a
# set", or p50/p99 in ms).
serve_figure() {
  case $2 in
    p50|p99) echo "$1" | sed -n "s|.*$2 \([0-9.]*\) ms.*|\1|p" ;;
    *) echo "$1" | sed -n "s|.* \([0-9.]*\) $2.*|\1|p" ;;
  esac
}

# serve_keep DIR NAME LINE: the run's figures and whether the machine was
# busy, kept as "NAME VALUE..." lines in DIR/runs.
serve_keep() {
  busy=quiet
  case $3 in *"machine busy"*|*"machine not sampled"*) busy=busy ;; esac
  case $2 in
    upload) echo "upload $(serve_figure "$3" sets/s) $busy" ;;
    *) echo "$2 $(serve_figure "$3" p50) $(serve_figure "$3" p99) $busy" ;;
  esac >>"$1/runs"
}

# serve_round NAME DB DIR ROUND [DB_PID]: one round on the fresh database
# DB; DB_PID: the database server's process (its time is the run's own).
serve_round() {
  rd_dir=$3/round-$4
  mkdir -p "$rd_dir"
  if ! "$bin/benchlog" token add bench --db "$2" >"$rd_dir/token" 2>"$rd_dir/token.err"; then
    echo "   round $4: cannot add a token: $(cat "$rd_dir/token.err")"
    failed=1
    return
  fi
  if ! serve_start "$2" "$rd_dir"; then
    echo "   round $4: the service did not start: $(cat "$rd_dir/serve.err")"
    failed=1
    return
  fi
  export SERVE_PID=$serve_pid SERVE_ALSO=${5:-} SERVE_CONTENTION=$3/contention.jsonl
  up=$("$serve_load" upload "$serve_url" "$rd_dir/token" "$serve_fixtures" 1000 16) || failed=1
  echo "   round $4 uploads: $up"
  serve_keep "$3" upload "$up"
  cold=$("$serve_load" read "$serve_url" 2000 50) || failed=1
  echo "   round $4 reads, first pass:  $cold"
  rd=$("$serve_load" read "$serve_url" 2000 50) || failed=1
  echo "   round $4 reads, second pass: $rd"
  serve_keep "$3" read "$rd"
  kc=$("$serve_load" keepalive "$serve_url" compare 20) || failed=1
  echo "   round $4 $kc"
  serve_keep "$3" compare "$kc"
  ki=$("$serve_load" keepalive "$serve_url" index 20) || failed=1
  echo "   round $4 $ki"
  serve_keep "$3" index "$ki"
  unset SERVE_PID SERVE_ALSO SERVE_CONTENTION
  kill "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
}

# serve_goal DIR RUN FIELD TEXT GOAL: the goal judged on the median of the
# rounds' RUN figures (FIELD 2 or 3 of its lines), not judged when one of
# those runs was busy.
serve_goal() {
  g_values=$(awk -v run="$2" -v f="$3" '$1 == run && $f != "" { print $f }' "$1/runs" | tr '\n' ' ')
  g_marked=$(awk -v run="$2" '$1 == run && $NF == "busy"' "$1/runs" | wc -l)
  g_runs=$(awk -v run="$2" '$1 == run' "$1/runs" | wc -l)
  g_mode=1
  [ "$g_marked" -gt 0 ] && g_mode=busy
  bench_busy_line "$g_marked" "$g_runs"
  bench_judge "$4" "$5" "$g_mode" $g_values || failed=1
}

# serve_judge NAME DIR: every goal of the database's rounds.
serve_judge() {
  echo "== benchlog serve on $1: the goals over $bench_rounds rounds"
  serve_goal "$2" upload 2 "uploads per second with 16 clients" 500
  serve_goal "$2" read 3 "p99 of /compare with 50 clients, ms" "<50"
  serve_goal "$2" compare 2 "kept alive, p50 of /compare, ms" "<5"
  serve_goal "$2" compare 3 "kept alive, p99 of /compare, ms" "<20"
  serve_goal "$2" index 3 "kept alive, p99 of / with 1,000 machines, ms" "<50"
}

# serve_scale DIR: the SQLite database at scale and its goals.
serve_scale() {
  sc_machines=${BENCH_SERVE_MACHINES:-1000}
  sc_runs=${BENCH_SERVE_RUNS:-30}
  sc=$1/scale
  mkdir -p "$sc"
  echo "== benchlog serve at scale on SQLite: $sc_machines machines x $sc_runs runs (each machine's figures its own level and noise)"
  # Each machine's runs hold varied figures (its own level and noise,
  # tools/serve-load.cpp), as real machines' do, so /compare ranks spread
  # values, not ties.  The making goes without change searches (some 15 %
  # sooner): the reads measured here do not depend on them.
  if ! "$bin/benchlog" token add bench --db "$sc/results.sqlite" >"$sc/token" 2>"$sc/token.err" ||
     ! serve_start "$sc/results.sqlite" "$sc" --no-changes; then
    echo "   the service did not start: $(cat "$sc/token.err" "$sc/serve.err" 2>/dev/null)"
    failed=1
    return
  fi
  # Each set of four files one form: a quarter of the requests (the
  # connection loop, not the database, bounds one file a request).
  sc_t0=$(date +%s.%N)
  SERVE_PID=$serve_pid "$serve_load" make "$serve_url" "$sc/token" "$serve_fixtures" "$sc_machines" "$sc_runs" 16 \
    >"$sc/make.log" || failed=1
  sc_made=$(awk -v a="$sc_t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
  kill "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  echo "   made in $sc_made s, $(du -m "$sc/results.sqlite" | cut -f1) MB: $(cat "$sc/make.log")"
  # A fresh start on it: nothing is kept from the making.
  serve_start "$sc/results.sqlite" "$sc" || { failed=1; return; }
  export SERVE_PID=$serve_pid
  sc_first=$(curl -s -o /dev/null -w '%{time_total}' "$serve_url/" | awk '{ printf "%.1f", $1 * 1000 }')
  echo "   / on the first request after the start: $sc_first ms"
  ki=$("$serve_load" keepalive "$serve_url" index 100) || failed=1
  echo "   $ki"
  # / while uploads run (reads stop when they end), from another network
  # than the uploads' (a browser, not one of the uploading hosts: it waits
  # for a worker in its own turn), then from the uploads' own address
  # (sharing their network's workers).
  "$serve_load" upload "$serve_url" "$sc/token" "$serve_fixtures" "$sc_machines" 16 "$sc_runs" >"$sc/during.log" &
  sc_up=$!
  sleep 0.3
  kw=$(SERVE_WHILE=$sc_up "$serve_load" keepalive "$serve_url" index 200 10 127.0.1.1) || failed=1
  wait "$sc_up" || failed=1
  echo "   while $(cut -d, -f1 "$sc/during.log")) upload, from another network: $kw"
  "$serve_load" upload "$serve_url" "$sc/token" "$serve_fixtures" "$sc_machines" 16 $((sc_runs + 1)) >"$sc/during.log" &
  sc_up=$!
  sleep 0.3
  ks=$(SERVE_WHILE=$sc_up "$serve_load" keepalive "$serve_url" index 200) || failed=1
  wait "$sc_up" || failed=1
  echo "   while $(cut -d, -f1 "$sc/during.log")) upload, from the uploads' address: $ks"
  # The uploads gave every machine a run: the first pass makes their
  # comparison inputs again from the blocks (and stores them).
  kf=$("$serve_load" keepalive "$serve_url" compare 20 50) || failed=1
  echo "   filling: $kf"
  kc=$("$serve_load" keepalive "$serve_url" compare 20 50) || failed=1
  echo "   $kc"
  unset SERVE_PID
  # 50 of the machines, compared once (their inputs stored at their
  # counts), then on the first request after a start: stated, not judged.
  sc_ids=$(curl -s "$serve_url/api/machines?limit=1000" | python3 -c '
import json, sys
ids = [m["id"] for m in json.load(sys.stdin) if str(m.get("brand", "")).startswith("Load machine ")]
print("&".join("m=%d" % i for i in ids[::max(1, len(ids) // 50)][:50]))')
  [ -z "$sc_ids" ] || curl -s -o /dev/null "$serve_url/compare?$sc_ids"
  kill "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  if [ -n "$sc_ids" ] && serve_start "$sc/results.sqlite" "$sc"; then
    sc_cmp=$(curl -s -o /dev/null -w '%{time_total}' "$serve_url/compare?$sc_ids" | awk '{ printf "%.1f", $1 * 1000 }')
    echo "   /compare of 50 machines on the first request after a start: $sc_cmp ms (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    kill "$serve_pid"
    wait "$serve_pid" 2>/dev/null || true
  fi
  # Each goal judged on its own run: not judged when that run was busy.
  sc_mode() { case $1 in *"machine busy"*|*"machine not sampled"*) echo busy ;; *) echo 1 ;; esac; }
  bench_judge "/ on the first request after a start, ms" "<50" "$(sc_mode "$ki")" "$sc_first" || failed=1
  bench_judge "kept alive, p99 of /, ms" "<50" "$(sc_mode "$ki")" "$(serve_figure "$ki" p99)" || failed=1
  bench_judge "kept alive while uploads run, p99 of /, ms" "<50" "$(sc_mode "$kw")" "$(serve_figure "$kw" p99)" ||
    failed=1
  bench_judge "the same from the uploads' address, p99 of /, ms" "<50" "$(sc_mode "$ks")" "$(serve_figure "$ks" p99)" ||
    failed=1
  bench_judge "kept alive, p99 of /compare of 50 machines, ms" "<50" "$(sc_mode "$kc")" "$(serve_figure "$kc" p99)" ||
    failed=1
  rm -f "$sc/results.sqlite" "$sc/results.sqlite-wal" "$sc/results.sqlite-shm"
}

bench_serve() {
  if [ ! -x "$bin/benchlog" ] || [ ! -x "$serve_load" ]; then
    echo "== benchlog serve: benchlog or serve-load not built"
    failed=1
    return
  fi
  dir=$scratch/serve
  rm -rf "$dir"
  mkdir -p "$dir/sqlite"
  echo "== benchlog serve on SQLite ($bench_rounds rounds, each on a fresh database)"
  r=1
  while [ "$r" -le "$bench_rounds" ]; do
    serve_round SQLite "$dir/sqlite/round-$r.sqlite" "$dir/sqlite" "$r"
    r=$((r + 1))
  done
  serve_judge SQLite "$dir/sqlite"
  serve_scale "$dir/sqlite"

  pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -n 1)
  if [ -z "$pgbin" ]; then
    echo "== benchlog serve on PostgreSQL: skipped, postgresql is not installed"
    return
  fi
  mkdir -p "$dir/pg"
  as=""
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$dir/pg"
    as="runuser -u nobody --"
  fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if ! $as "$pgbin/initdb" -D "$dir/pg/data" -A trust -U benchlog -E UTF8 --locale=C --no-sync >"$dir/pg/initdb.log" 2>&1 ||
     ! $as "$pgbin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/log" -w \
         -o "-p $port -c listen_addresses=127.0.0.1 -k $dir/pg -c max_connections=200" start >/dev/null 2>&1; then
    echo "== benchlog serve on PostgreSQL: the cluster did not start (see $dir/pg)"
    failed=1
    return
  fi
  pg_pid=$(head -n 1 "$dir/pg/data/postmaster.pid")
  echo "== benchlog serve on PostgreSQL ($bench_rounds rounds, each on a fresh database)"
  r=1
  while [ "$r" -le "$bench_rounds" ]; do
    if "$pgbin/createdb" -h 127.0.0.1 -p "$port" -U benchlog "round$r" >"$dir/pg/createdb.log" 2>&1; then
      serve_round PostgreSQL "postgresql://benchlog@127.0.0.1:$port/round$r" "$dir/pg" "$r" "$pg_pid"
    else
      echo "   round $r: cannot make its database: $(cat "$dir/pg/createdb.log")"
      failed=1
    fi
    r=$((r + 1))
  done
  $as "$pgbin/pg_ctl" -D "$dir/pg/data" -m fast -w stop >/dev/null 2>&1 || true
  serve_judge PostgreSQL "$dir/pg"
}

bench_serve

# make bench section of the results service (sourced by tools/bench).
# For SQLite and for PostgreSQL (a throw-away cluster made with initdb in
# the scratch folder, run as nobody when make bench runs as root): 16
# clients upload 1,000 different four-file sets (1,000 machines stored),
# then 50 clients read /compare of 10 machines picked at random, 2,000
# times, twice (the first pass fills the service's figure cache; the goal is
# judged on the second); then one kept-alive connection reads /compare of
# 10 machines 20 times and the / page of the 1,000 machines 20 times.
# Prints the sets uploaded per second with the service's CPU time per set,
# and the p50/p99 of the reads.
# Goals: at least 500 sets per second on each database; p99 of /compare
# under 50 ms with 50 clients; kept alive, /compare p50 under 5 ms and p99
# under 20 ms, / p99 under 50 ms.

serve_load="$build/tools/serve-load"
serve_fixtures="$root/tests/fixtures/benchlog/machineA"

# serve_start DB DIR: starts benchlog serve on a free loopback port; sets
# serve_pid and serve_url.
serve_start() {
  rm -f "$2/serve.out"
  "$bin/benchlog" serve --db "$1" --listen 127.0.0.1:0 >"$2/serve.out" 2>"$2/serve.err" &
  serve_pid=$!
  serve_url=""
  for _ in $(seq 100); do
    serve_url=$(sed -n 's|.* on \(http://[^ ]*\)/$|\1|p' "$2/serve.out" 2>/dev/null)
    [ -n "$serve_url" ] && return 0
    sleep 0.1
  done
  return 1
}

# serve_load_run NAME DB DIR: the upload and read runs against DB.
serve_load_run() {
  echo "== benchlog serve on $1"
  if ! "$bin/benchlog" token add bench --db "$2" >"$3/token" 2>"$3/token.err"; then
    echo "   cannot add a token: $(cat "$3/token.err")"
    failed=1
    return
  fi
  if ! serve_start "$2" "$3"; then
    echo "   the service did not start: $(cat "$3/serve.err")"
    failed=1
    return
  fi
  up=$(SERVE_PID=$serve_pid "$serve_load" upload "$serve_url" "$3/token" "$serve_fixtures" 1000 16) || failed=1
  echo "   uploads: $up"
  cold=$("$serve_load" read "$serve_url" 2000 50) || failed=1
  echo "   reads, first pass:  $cold"
  rd=$("$serve_load" read "$serve_url" 2000 50) || failed=1
  echo "   reads, second pass: $rd"
  kc=$("$serve_load" keepalive "$serve_url" compare 20) || failed=1
  echo "   $kc"
  ki=$("$serve_load" keepalive "$serve_url" index 20) || failed=1
  echo "   $ki"
  kill "$serve_pid"
  wait "$serve_pid" 2>/dev/null || true
  rate=$(echo "$up" | sed -n 's|.*: \([0-9]*\) sets/s.*|\1|p')
  if [ -n "$rate" ] && [ "$rate" -ge 500 ]; then
    echo "   uploads per second with 16 clients (goal at least 500 sets): met"
  else
    echo "   uploads per second with 16 clients (goal at least 500 sets): NOT met"
    failed=1
  fi
  serve_goal "p99 of /compare with 50 clients" "$rd" p99 50
  serve_goal "kept alive, p50 of /compare" "$kc" p50 5
  serve_goal "kept alive, p99 of /compare" "$kc" p99 20
  serve_goal "kept alive, p99 of / with 1,000 machines" "$ki" p99 50
}

# serve_goal WHAT LINE p50|p99 MS: the latency in LINE under MS, said.
serve_goal() {
  v=$(echo "$2" | sed -n "s|.*$3 \([0-9.]*\) ms.*|\1|p")
  if [ -n "$v" ] && awk -v p="$v" -v g="$4" 'BEGIN { exit !(p < g) }'; then
    echo "   $1 (goal under $4 ms): met"
  else
    echo "   $1 (goal under $4 ms): NOT met"
    failed=1
  fi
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
  serve_load_run SQLite "$dir/sqlite/results.sqlite" "$dir/sqlite"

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
  serve_load_run PostgreSQL "postgresql://benchlog@127.0.0.1:$port/postgres" "$dir/pg"
  $as "$pgbin/pg_ctl" -D "$dir/pg/data" -m fast -w stop >/dev/null 2>&1 || true
}

bench_serve

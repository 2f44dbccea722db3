# make bench's hostile rows against the results service at full size (the
# serve-hostile section; tests/serve_hostile_test.cpp runs them scaled
# down).  On SQLite and on PostgreSQL (a throw-away cluster made with initdb
# in the scratch folder, run as nobody when make bench runs as root), each
# row against a service of its own (default --memory 512M) on one database
# holding 50 four-file machines:
#   1,500 slow readers of the /compare of those 50 (some 2.2 MB), reading nothing;
#   the same with each request its own (an ignored parameter), so none shares an answer;
#   16 uploads of 15.9 MB at once;
#   8 rounds of 300 uploads and /;
#   8,840 slow-header connections from 17 /24s (more than the 8,192 cap), reconnecting.
# Then the same rows on SQLite through nginx in front of the service
# (packaging/nginx-benchlog.conf, the service with --trusted-proxy
# 127.0.0.1), when nginx is installed; the line also gives nginx's own peak.
# tools/serve-crowd prints each row; the goals: the service's peak (VmHWM)
# within the 512 MB budget of its size at the start, its RSS within 64 MB of
# it after 5 s idle, and the probe (from another /24) with a p99 under
# 100 ms.  The machine's load average is printed with each row.

serve_crowd="$build/tools/serve-crowd"
hostile_load="$build/tools/serve-load"
hostile_fixtures="$root/tests/fixtures/benchlog/machineA"

# hostile_figure LINE WHAT: the number before " MB" or " ms" after WHAT.
hostile_figure() {
  echo "$1" | sed -n "s|.*$2 \([0-9.]*\) [Mm][Bs].*|\1|p"
}

hostile_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# hostile_stop PID: ends a process this section started and waits for it.
hostile_stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# hostile_start DB DIR PORT [ARG...]: benchlog serve on 127.0.0.1:PORT; sets
# hostile_pid.  False when it is not listening within 10 s.
hostile_start() {
  h_db=$1
  h_dir=$2
  h_port=$3
  shift 3
  rm -f "$h_dir/serve.out"
  "$bin/benchlog" serve --db "$h_db" --listen "127.0.0.1:$h_port" "$@" >"$h_dir/serve.out" 2>"$h_dir/serve.err" &
  hostile_pid=$!
  for _ in $(seq 100); do
    grep -q ' on http://' "$h_dir/serve.out" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# hostile_nginx_start DIR PORT UPSTREAM_PORT: nginx on 127.0.0.1:PORT with
# the site file of packaging/ sending to the service; sets nginx_pid.
hostile_nginx_start() {
  n_dir=$1/nginx
  rm -rf "$n_dir"
  mkdir -p "$n_dir/temp"
  sed -e "s|^\( *\)listen 443 ssl;|\1listen 127.0.0.1:$2 backlog=16384;|" -e '/ssl_certificate/d' \
    -e "s|server 127.0.0.1:8080;|server 127.0.0.1:$3;|" "$root/packaging/nginx-benchlog.conf" >"$n_dir/site.conf"
  cat >"$n_dir/nginx.conf" <<EOF
daemon off;
worker_processes 2;
worker_rlimit_nofile 40000;
pid $n_dir/nginx.pid;
error_log $n_dir/error.log;
events { worker_connections 20000; }
http {
    access_log off;
    client_body_temp_path $n_dir/temp/body;
    proxy_temp_path $n_dir/temp/proxy;
    fastcgi_temp_path $n_dir/temp/fastcgi;
    uwsgi_temp_path $n_dir/temp/uwsgi;
    scgi_temp_path $n_dir/temp/scgi;
    include $n_dir/site.conf;
}
EOF
  if [ "$(id -u)" -eq 0 ]; then chown -R nobody "$n_dir"; fi
  nginx -p "$n_dir" -c "$n_dir/nginx.conf" >"$n_dir/out" 2>&1 &
  nginx_pid=$!
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $2), 1)" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# nginx_peak: the peak (VmHWM) of nginx's processes together, in MB.
nginx_peak() {
  for p in $nginx_pid $(ps -o pid= --ppid "$nginx_pid" 2>/dev/null); do
    sed -n "s|^VmHWM:[[:space:]]*\([0-9]*\) kB|\1|p" "/proc/$p/status" 2>/dev/null
  done | awk '{ s += $1 } END { printf "%.0f", s / 1024 }'
}

# hostile_rows NAME DB DIR [nginx]: the four rows on DB (loaded with the 50
# machines on its first service), each judged.
hostile_rows() {
  h_name=$1
  db=$2
  hd=$3
  front=${4:-}
  mkdir -p "$hd"
  if [ ! -e "$hd/token" ] && ! "$bin/benchlog" token add bench --db "$db" >"$hd/token" 2>"$hd/token.err"; then
    echo "   $h_name: cannot add a token: $(cat "$hd/token.err")"
    failed=1
    return
  fi
  for row in "slow-readers 1500" "slow-readers-distinct 1500" "uploads 16" "rounds 8 300" "addresses 8840 17"; do
    set -- $row
    sport=$(hostile_free_port)
    url=http://127.0.0.1:$sport
    proxy=""
    [ -n "$front" ] && proxy="--trusted-proxy 127.0.0.1"
    if ! hostile_start "$db" "$hd" "$sport" $proxy; then
      echo "   $1: the service did not start: $(cat "$hd/serve.err")"
      failed=1
      continue
    fi
    if [ ! -e "$hd/loaded" ]; then
      "$hostile_load" upload "$url" "$hd/token" "$hostile_fixtures" 50 8 >/dev/null && touch "$hd/loaded"
    fi
    if [ -n "$front" ]; then
      nport=$(hostile_free_port)
      if ! hostile_nginx_start "$hd" "$nport" "$sport"; then
        echo "   $1: nginx did not start: $(cat "$hd/nginx/out" "$hd/nginx/error.log" 2>/dev/null)"
        failed=1
        hostile_stop "$hostile_pid"
        continue
      fi
      url=http://127.0.0.1:$nport
    fi
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    case $1 in
      slow-readers) line=$(SERVE_PID=$hostile_pid "$serve_crowd" slow-readers "$url" "$2") || true ;;
      slow-readers-distinct) line=$(SERVE_PID=$hostile_pid "$serve_crowd" slow-readers "$url" "$2" distinct) || true ;;
      uploads) line=$(SERVE_PID=$hostile_pid "$serve_crowd" uploads "$url" "$hd/token" "$hostile_fixtures" "$2") || true ;;
      rounds) line=$(SERVE_PID=$hostile_pid "$serve_crowd" rounds "$url" "$hd/token" "$hostile_fixtures" "$2" "$3") || true ;;
      addresses) line=$(SERVE_PID=$hostile_pid "$serve_crowd" addresses "$url" "$2" "$3") || true ;;
    esac
    shared=$(python3 -c "import urllib.request; print(urllib.request.urlopen('http://127.0.0.1:$sport/metrics').read().decode())" 2>/dev/null |
      sed -n 's|^benchlog_answers_shared_total \([0-9]*\)|\1|p')
    extra="answers shared ${shared:-?}"
    if [ -n "$front" ]; then
      extra="$extra; nginx VmHWM $(nginx_peak) MB"
      hostile_stop "$nginx_pid"
    fi
    echo "   $line; $extra; load average $load_before to $(cut -d' ' -f1 /proc/loadavg)"
    hostile_stop "$hostile_pid"
    start=$(echo "$line" | sed -n 's|.*VmHWM [0-9.]* MB (\([0-9.]*\) MB at the start.*|\1|p')
    peak=$(hostile_figure "$line" "VmHWM")
    idle=$(echo "$line" | sed -n 's|.*RSS \([0-9.]*\) MB after 5 s idle.*|\1|p')
    p99=$(hostile_figure "$line" "p99")
    bench_judge "$1: peak above the start, MB" "<512" 1 "$(awk -v a="$peak" -v b="$start" 'BEGIN { print a - b }')" || failed=1
    bench_judge "$1: RSS after 5 s idle above the start, MB" "<64" 1 "$(awk -v a="$idle" -v b="$start" 'BEGIN { print a - b }')" || failed=1
    bench_judge "$1: the probe's p99, ms" "<100" 1 "$p99" || failed=1
  done
}

# hostile_pg_start DIR: a throw-away PostgreSQL cluster in DIR; sets pg_url
# (a database made for the rows) and pg_ctl_stop.
hostile_pg_start() {
  pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -n 1)
  [ -n "$pgbin" ] || return 2
  mkdir -p "$1"
  as=""
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$1"
    as="runuser -u nobody --"
  fi
  pgport=$(hostile_free_port)
  $as "$pgbin/initdb" -D "$1/data" -A trust -U benchlog -E UTF8 --locale=C --no-sync >"$1/initdb.log" 2>&1 &&
    $as "$pgbin/pg_ctl" -D "$1/data" -l "$1/log" -w \
      -o "-p $pgport -c listen_addresses=127.0.0.1 -k $1 -c max_connections=200" start >/dev/null 2>&1 &&
    "$pgbin/createdb" -h 127.0.0.1 -p "$pgport" -U benchlog hostile >"$1/createdb.log" 2>&1 || return 1
  pg_url="postgresql://benchlog@127.0.0.1:$pgport/hostile"
  pg_ctl_stop="$as $pgbin/pg_ctl -D $1/data -m fast -w stop"
}

bench_serve_hostile() {
  if [ ! -x "$serve_crowd" ]; then
    echo "== benchlog serve, hostile rows: serve-crowd not built"
    failed=1
    return
  fi
  hostile_dir=$scratch/serve-hostile
  rm -rf "$hostile_dir"
  mkdir -p "$hostile_dir"
  echo "== benchlog serve, hostile rows at full size (SQLite, --memory 512M)"
  hostile_rows SQLite "$hostile_dir/sqlite/results.sqlite" "$hostile_dir/sqlite"
  pg_started=0
  hostile_pg_start "$hostile_dir/pg" || pg_started=$?
  case $pg_started in
    0)
      echo "== benchlog serve, hostile rows at full size (PostgreSQL, --memory 512M)"
      hostile_rows PostgreSQL "$pg_url" "$hostile_dir/pg-rows"
      $pg_ctl_stop >/dev/null 2>&1 || true
      ;;
    2) echo "== benchlog serve, hostile rows on PostgreSQL: skipped, postgresql is not installed" ;;
    *)
      echo "== benchlog serve, hostile rows on PostgreSQL: the cluster did not start (see $hostile_dir/pg)"
      failed=1
      ;;
  esac
  if command -v nginx >/dev/null; then
    echo "== benchlog serve, hostile rows through nginx (SQLite, packaging/nginx-benchlog.conf, --trusted-proxy 127.0.0.1)"
    hostile_rows "SQLite behind nginx" "$hostile_dir/nginx/results.sqlite" "$hostile_dir/nginx" nginx
  else
    echo "== benchlog serve, hostile rows through nginx: skipped, nginx is not installed"
  fi
}

bench_serve_hostile

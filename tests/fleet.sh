#!/bin/sh
# make fleet against SSH test hosts on this machine (sshd on 127.0.0.11,
# 127.0.0.12, ..., each with its own port and host key, a client key made
# here) and one more inventory entry whose daemon never starts: a whole
# run, a second run refused while one goes, Ctrl-C in the middle of a run
# with repeats, a TERM to make, COLLECT=1 afterwards, a failing program's
# message, a busy host.  Everything lives in one scratch folder (HOME and every folder of
# Ansible's too); every daemon is stopped on exit.
# FLEET_TEST_HOSTS=n runs n hosts instead of 3 (3 to 200) and prints the
# controller's time and memory for the whole run (FLEET_TEST_FORKS=n: that
# many forks instead of one a host); FLEET_BENCH=1 (make bench) then times
# the same hosts by pull and ends.
# Usage: fleet.sh SOURCE_DIR BIN_DIR     Exit status 77: skipped.
set -u
src=$1
bin=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the SSH test hosts need root (sshd must switch users)"
  exit 77
fi
for tool in /usr/sbin/sshd ssh-keygen ansible-playbook python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed ('make test-deps')"; exit 77; }
done

dir=$(mktemp -d /tmp/fleet-test-XXXXXX) || exit 1
pids=""
# Stops the daemons, their sessions and anything left running from the
# scratch folder (a detached suite run), then removes the folder.
cleanup() {
  umount "$dir/ffull" 2>/dev/null
  # (a frozen fault host ends only once resumed)
  for pid in $pids; do kill -CONT "$pid" $(ps -o pid= --ppid "$pid" 2>/dev/null) 2>/dev/null; done
  for pid in $pids; do
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do kill "$child" 2>/dev/null; done
    kill "$pid" 2>/dev/null
  done
  for f in /proc/[0-9]*/cmdline; do
    pid=${f#/proc/}
    pid=${pid%/cmdline}
    [ "$pid" = $$ ] && continue
    { tr '\0' ' ' <"$f"; } 2>/dev/null | grep -qF "$dir/" && kill -CONT "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
  done
  for pid in $pids; do
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  done
  # FLEET_TEST_KEEP=DIR: the runs' output and the last comparison kept there
  [ -z "${FLEET_TEST_KEEP:-}" ] || cp "$dir"/out* "$dir"/results/compare.* "$FLEET_TEST_KEEP/" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# What the runs must not touch: the source tree (HOME and Ansible's
# folders point into the scratch folder, see run_fleet).
snapshot() {
  git -C "$src" status --porcelain --ignored 2>/dev/null | grep -v ' build[^/]*/$'
  for p in "$src/fleet-results" "$src/results"; do
    if [ -e "$p" ]; then stat -c '%n %Y %s' "$p"; else echo "$p absent"; fi
  done
}
snapshot >"$dir/before"

# --- fleet-host on a local folder: runs told apart by their id -----------
# A run X that ended, then a run Y started in the same folder (another
# controller): X's state and archive are still X's, from results.last; a
# stop or state with an id that never started here finds nothing, and
# never stops or reports Y.
fh() { sh "$src/tools/fleet-host" "$@"; }
local_dir=$dir/local
mkdir -p "$local_dir/bin"
printf '#!/bin/sh\necho "$REPLY_WITH" >"$2/Whets.txt"\n[ -z "${HOLD:-}" ] || sleep "$HOLD"\nexit 0\n' >"$local_dir/run-suite"
wait_ended() { i=0; while ! fh state "$local_dir" "$1" | grep -q '^ended'; do sleep 0.1; i=$((i + 1)); [ "$i" -lt 100 ] || break; done; }
FLEET_RUN_ID="x:1 since T1" REPLY_WITH=x fh start "$local_dir" >/dev/null
wait_ended "x:1 since T1"
FLEET_RUN_ID="y:2 since T2" REPLY_WITH=y HOLD=30 fh start "$local_dir" >/dev/null
[ "$(fh state "$local_dir" "x:1 since T1" | tr '\n' '|')" = "ended 0|of: x:1 since T1|in: results.last|" ] ||
  fail "fleet-host: the ended run X is not found in results.last: $(fh state "$local_dir" "x:1 since T1")"
[ "$(echo Whets.txt | fh pack "$local_dir" "x:1 since T1" | base64 -d | tar -xzOf - Whets.txt)" = x ] ||
  fail "fleet-host: the archive of run X does not hold X's results"
fh state "$local_dir" "y:2 since T2" | grep -q '^running' || fail "fleet-host: run Y is not running"
[ "$(fh stop "$local_dir" "z:3 since T3" | head -n 1)" = missing ] || fail "fleet-host: a stop for a run never started here does not say missing"
fh state "$local_dir" "y:2 since T2" | grep -q '^running' || fail "fleet-host: a stop with another run's id stopped run Y"
out=$(FLEET_RUN_ID="z:3 since T3" fh start "$local_dir")
[ $? -eq 75 ] && [ "$out" = "run of y:2 since T2" ] || fail "fleet-host: a start while Y runs does not name Y: $out"
fh stop "$local_dir" "y:2 since T2" >/dev/null
flock -n "$local_dir/lock" true || fail "fleet-host: the stop of Y with its own id did not end it"

# The daemon's privilege-separation folder (made at boot on a normal system).
[ -d /run/sshd ] || mkdir -m 0755 /run/sshd

ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" || exit 1
cp "$dir/client_key.pub" "$dir/authorized_keys"
free_port() {
  python3 -c 'import socket, sys; s = socket.socket(); s.bind((sys.argv[1], 0)); print(s.getsockname()[1])' "$1"
}

# start_sshd NAME ADDR PORT: an SSH daemon for the test host NAME (its
# folder made already), listening on ADDR:PORT; its pid joins $pids.
start_sshd() {
  ssh-keygen -q -t ed25519 -N '' -f "$dir/$1/host_key" || return 1
  cat >"$dir/$1/sshd_config" <<EOF
ListenAddress $2:$3
HostKey $dir/$1/host_key
PidFile $dir/$1/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PrintMotd no
Subsystem sftp /usr/lib/openssh/sftp-server
EOF
  /usr/sbin/sshd -D -f "$dir/$1/sshd_config" -E "$dir/$1/sshd.log" &
  pids="$pids $!"
  echo "$2 $3" >>"$dir/listening"
}

hosts=${FLEET_TEST_HOSTS:-3}
case "$hosts" in [3-9]|[1-9][0-9]|1[0-9][0-9]|200) ;; *) echo "FLEET_TEST_HOSTS must be 3 to 200 (compare of two has another form)"; exit 2 ;; esac
dead=$((hosts + 1))
live=""
n=1
while [ "$n" -le "$hosts" ]; do live="$live host$n"; n=$((n + 1)); done
inventory=$dir/hosts.ini
echo "[nodes]" >"$inventory"
n=0
while [ "$n" -lt "$dead" ]; do
  n=$((n + 1))
  addr=127.0.0.$((10 + n))
  port=$(free_port "$addr") || exit 1
  mkdir "$dir/host$n"
  echo "host$n ansible_host=$addr ansible_port=$port suite_dir=$dir/host$n/suite" \
    "ansible_remote_tmp=$dir/host$n/tmp ansible_async_dir=$dir/host$n/async" >>"$inventory"
  [ "$n" -eq "$dead" ] && continue
  start_sshd "host$n" "$addr" "$port" || exit 1
done
cat >>"$inventory" <<EOF

[nodes:vars]
ansible_user=$(id -un)
ansible_ssh_private_key_file=$dir/client_key
ansible_ssh_common_args=-F /dev/null -o UserKnownHostsFile=$dir/known_hosts -o StrictHostKeyChecking=no -o IdentitiesOnly=yes -o ConnectTimeout=5
ansible_python_interpreter=/usr/bin/python3
EOF

# Wait until the daemons accept connections.
if ! python3 - "$dir/listening" <<'EOF'
import socket, sys, time
todo = [l.split() for l in open(sys.argv[1])]
deadline = time.time() + 15
while todo and time.time() < deadline:
    addr, port = todo[0]
    try:
        socket.create_connection((addr, int(port)), timeout=1).close()
        todo.pop(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1 if todo else 0)
EOF
then
  echo "FAILED: the SSH test hosts did not start"
  cat "$dir"/host*/sshd.log
  exit 1
fi


programs="sysreport strider64"
[ -x "$bin/sysreport" ] || programs=strider64
short="S 1 T 2 P 1 M 1"
results=$dir/results
mkdir "$dir/home" "$dir/ansible"
# run_fleet OUTPUT [VAR=value...]: make fleet on the test inventory, with
# HOME and every local folder of Ansible and SSH in the scratch folder.
run_fleet() {
  output=$1
  shift
  (
    unset MAKEFLAGS MAKELEVEL MFLAGS
    export HOME="$dir/home" TMPDIR="$dir" ANSIBLE_HOME="$dir/ansible" ANSIBLE_LOCAL_TEMP="$dir/ansible/tmp"
    # the controller's own tasks (delegated to localhost) use the remote temp
    export ANSIBLE_REMOTE_TEMP="$dir/ansible/remote-tmp" ANSIBLE_SSH_CONTROL_PATH_DIR="$dir/ansible/cp"
    export ANSIBLE_SSH_ARGS="-o ControlMaster=auto -o ControlPersist=30s" ANSIBLE_NOCOLOR=1
    export ANSIBLE_FORKS=${FLEET_TEST_FORKS:-$((hosts + 1))}
    # With GROUP=FILE: in a session and process group of its own, whose id
    # goes to FILE, with INT as on a terminal (a background job ignores it).
    exec ${GROUP:+setsid env --default-signal=INT sh -c 'echo $$ >"$0"; exec "$@"' "$GROUP"} \
      make --no-print-directory -C "$src" fleet INVENTORY="$inventory" BIN="$bin" \
      FLEET_RESULTS="$results" FLEET_POLL=1 PROGRAMS="$programs" OPTIONS_strider64="$short" "$@" </dev/null
  ) >"$output" 2>&1
}
# host_lines OUTPUT: the run's "== Hosts" list (with its heading lines).
host_lines() { sed -n '/^== Hosts$/,/^==/p' "$1"; }
# host_line OUTPUT HOST: the host's line of that list.
host_line() { host_lines "$1" | grep "^$2: "; }
# expect_host OUTPUT HOST REGEX
expect_host() {
  host_line "$1" "$2" | grep -Eq "$3" || fail "$2: its line in $1 is '$(host_line "$1" "$2")', expected /$3/"
}
# stopped_run PGID_FILE OUTPUT TASK TITLE [VAR=value...]: make fleet in a
# process group of its own (its id in PGID_FILE), Ctrl-C to the group as a
# terminal sends it once OUTPUT shows TASK begun (at most 15 s); when it
# has ended, its hosts' lines under TITLE.
stopped_run() {
  sr_pgid=$1 sr_out=$2 sr_task=$3 sr_title=$4
  shift 4
  rm -f "$sr_pgid"
  GROUP=$sr_pgid run_fleet "$sr_out" "$@" &
  sr_pid=$!
  i=0
  while ! { [ -s "$sr_pgid" ] && grep -Eq "^(TASK \[|== )$sr_task" "$sr_out"; } 2>/dev/null && [ "$i" -lt 300 ]; do
    sleep 0.05
    i=$((i + 1))
  done
  kill -INT "-$(cat "$sr_pgid")"
  wait "$sr_pid"
  echo "$sr_title:"; host_lines "$sr_out" | grep '^host'
}
# Time and peak memory (proportional set size, shared pages divided among
# their users, all processes together) of a command and everything it
# starts, sampled every 0.2 s: sets took, cpu and peak_mb.
measured() {
  start=$(date +%s.%N)
  "$@" &
  mpid=$!
  peak_mb=$(python3 - "$mpid" <<'PY'
import os, sys, time
root = int(sys.argv[1])
def tree():
    kids = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open("/proc/%s/stat" % p) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                kids.setdefault(ppid, []).append(int(p))
            except (OSError, IndexError, ValueError):
                pass
    todo, seen = [root], []
    while todo:
        p = todo.pop()
        seen.append(p)
        todo += kids.get(p, [])
    return seen
peak = 0
while os.path.exists("/proc/%d" % root) and open("/proc/%d/stat" % root).read().split()[2] != "Z":
    kb = 0
    for p in tree():
        try:
            for line in open("/proc/%d/smaps_rollup" % p):
                if line.startswith("Pss:"):
                    kb += int(line.split()[1])
        except OSError:
            pass
    peak = max(peak, kb)
    time.sleep(0.2)
t = os.times()
print(peak // 1024, t.user + t.system)
PY
)
  sampler_cpu=${peak_mb#* }
  peak_mb=${peak_mb% *}
  wait "$mpid"
  status=$?
  took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  # processor time of this shell's children since the last measure (the
  # first: since the start, when only the key generation ran), less the
  # sampler's
  times >"$dir/times"
  children=$(tail -n 1 "$dir/times" | awk '{ split($1, u, "m"); split($2, s, "m"); printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
  cpu=$(awk -v c="$children" -v b="${children_before:-0}" -v x="$sampler_cpu" 'BEGIN { printf "%.1f", c - b - x }')
  children_before=$children
}

# start_service: a results service on loopback with a token in
# $dir/token; sets url.
start_service() {
  "$bin/benchlog" token add fleet --db "$dir/serve.sqlite" >"$dir/token" 2>/dev/null || fail "no token for the service"
  "$bin/benchlog" serve --db "$dir/serve.sqlite" --listen 127.0.0.1:0 >"$dir/serve.out" 2>"$dir/serve.err" &
  pids="$pids $!"
  i=0
  while ! grep -q 'serving' "$dir/serve.out" 2>/dev/null && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  url=$(sed -n 's/.* on \(http[^ ]*\).*/\1/p' "$dir/serve.out" | head -n 1 | sed 's#/$##')
}

# --- A whole run on every host -------------------------------------------
measured run_fleet "$dir/out"
echo "make fleet on $hosts hosts and one dead entry: $took s, controller $cpu s of processor time, peak $peak_mb MB (all its processes, proportional set size), exit status $status"
[ "$status" -ne 0 ] || fail "make fleet exited 0 although host$dead cannot be reached"
for h in $live; do
  strider=$results/$h/Strider.txt
  if [ ! -s "$strider" ]; then
    fail "$h: no Strider.txt gathered"
  elif ! "$bin/benchlog" summary "$strider" >"$dir/summary" 2>&1; then
    fail "$h: benchlog does not accept the gathered Strider.txt:"
    cat "$dir/summary"
  fi
  HOST="$h" PROGRAMS_WANT="$programs" OPTS="$short" python3 -c '
import json, os, sys
run = json.load(open(sys.argv[1] + "/run.json"))
assert run["programs"] == os.environ["PROGRAMS_WANT"].split(), run
assert all(s == [0] for s in run["status"].values()), run
assert run["options"] == {"strider64": os.environ["OPTS"]}, run
assert run["host"] == os.environ["HOST"], run
assert [json.loads(l) for l in open(sys.argv[1] + "/runs.jsonl")] == [run]
' "$results/$h" || fail "$h: run.json or runs.jsonl missing or not as asked"
  [ -e "$results/$h/stderr.txt" ] || fail "$h: no stderr.txt fetched"
  [ -s "$results/$h/contention.jsonl" ] || fail "$h: no contention.jsonl fetched beside the results files"
  python3 -c 'import json, sys; e = json.load(open(sys.argv[1])); assert e["kernel_release"] and e["compiler"], e' \
    "$results/$h/env.json" || fail "$h: no environment record (env.json) with the build's compiler fetched"
  [ "$(cat "$results/$h/status" 2>/dev/null)" = complete ] || fail "$h: status is not 'complete'"
  expect_host "$dir/out" "$h" '^host[0-9]+: complete$'
done
expect_host "$dir/out" "host$dead" "unreachable: .*127\.0\.0\.$((10 + dead))"
[ "$(cat "$results/host$dead/status")" = "$(host_line "$dir/out" "host$dead" | sed 's/^[^:]*: //')" ] ||
  fail "host$dead: its status file does not hold its line"
# Waiting is quiet: no "FAILED - RETRYING" line; at most one progress
# line a minute per host (this run is shorter than a minute).
grep -q 'RETRYING' "$dir/out" && fail "waiting printed RETRYING lines"
for h in $live; do
  [ "$(grep -c "^  $h: running" "$dir/out")" -le 1 ] || fail "$h: more than one progress line in under a minute"
done
# Nothing was missing, so nothing was installed (no root on the hosts);
# the output is a line or so per host, not Ansible's line per task.
grep -q ': Install them: done\|: Add the i386 architecture: done' "$dir/out" &&
  fail "packages were installed although nothing is missing"
[ "$(wc -l <"$dir/out")" -le $((2 * hosts + 40)) ] || fail "the output has $(wc -l <"$dir/out") lines for $hosts hosts"
# The comparison: one input line and one column per live host (past 12
# hosts a row each, see many_rows); the report names every host and lists
# the dead one under Problems by its own file.
# many_rows: compare.txt has a row per live host, compare.csv their figures.
many_rows() {
  for h in $live; do
    grep -Eq "^  $h  .* [0-9]+\.[0-9]{3}( \([0-9]+\))?$" "$results/compare.txt" || fail "compare.txt of many hosts has no row for $h"
  done
  python3 - "$results/compare.csv" $live <<'PY' || fail "compare.csv lacks a host's figures"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
for h in sys.argv[2:]:
    ids = {r["input"] for r in rows if r["row"] == "input" and r["name"].rstrip("/").endswith("/" + h)}
    assert ids and any(r["row"] == "figure" and r["input"] in ids for r in rows), h
PY
}
if [ "$hosts" -gt 12 ]; then
  many_rows
else
  for h in $live; do
    grep -Eq "^ +[0-9]+ +[^ ]*/$h " "$results/compare.txt" || fail "the comparison does not list $h as an input"
  done
  grep -Eq " $(seq -s ' +' 1 "$hosts") *$" "$results/compare.txt" || fail "the comparison table has no column per host"
fi
HOSTS="$live" DEAD="host$dead" python3 -c '
import json, os, re, sys
res = sys.argv[1]
blocks = json.load(open(res + "/results.json"))["blocks"]
n = sum("strider" in b["program"].lower() for b in blocks)
want = len(os.environ["HOSTS"].split())
assert n == want, "%d strider blocks, expected one per host" % n
assert all("contention" in b for b in blocks if "strider" in b["program"].lower()), "a gathered block lost its contention record"
page = open(res + "/report.html").read()
for h in os.environ["HOSTS"].split():
    assert ">" + h in page or " " + h in page, h + " is not named in report.html"
problems = page[page.index("id=\"problems\""):]
dead = os.environ["DEAD"]
assert re.search(re.escape(dead) + r"/status:1: unreachable", problems), "the dead host is not under Problems"
' "$results" || fail "the report does not name the hosts or the dead one's reason"

# With FLEET_BENCH=1 (make bench): the same hosts by pull, timed from the
# start to the last host's report and from the last run's end to it; then
# the test ends here.
if [ "${FLEET_BENCH:-}" = 1 ]; then
  start_service
  measured run_fleet "$dir/out-pull" MODE=pull UPLOAD="$url" TOKEN_FILE="$dir/token" PROGRAMS=strider64
  echo "make fleet MODE=pull on $hosts hosts: returned after $took s, controller $cpu s of processor time, peak $peak_mb MB"
  i=0
  until [ "$(python3 - "$url" $live <<'PY'
import json, sys, urllib.request
hosts = {h["host"]: h for h in json.load(urllib.request.urlopen(sys.argv[1] + "/api/hosts"))}
print(sum(1 for h in sys.argv[2:] if (hosts.get(h) or {}).get("reported")))
PY
)" -ge "$hosts" ] || [ "$i" -ge 1200 ]; do sleep 0.25; i=$((i + 1)); done
  python3 - "$url" "$dir" $live <<'PY' || fail "not every host reported by pull within 5 minutes"
import calendar, json, os, sys, time, urllib.request
url, d, live = sys.argv[1], sys.argv[2], sys.argv[3:]
hosts = {h["host"]: h for h in json.load(urllib.request.urlopen(url + "/api/hosts"))}
got = [hosts[h]["reported"] for h in live if h in hosts and hosts[h].get("reported")]
assert len(got) == len(live), "%d of %d hosts reported" % (len(got), len(live))
last_report = max(calendar.timegm(time.strptime(t, "%Y-%m-%dT%H:%M:%SZ")) for t in got)
last_end = max(os.stat(os.path.join(d, h, "suite", "results", "exit")).st_mtime for h in live)
print("pull on %d hosts: every host reported; the last report %.0f s after the last run ended"
      % (len(live), max(0, last_report - last_end)))
PY
  [ "$failures" -eq 0 ] || exit 1
  exit 0
fi

# --- Ctrl-C while the programs are copied, after a complete run ----------
# The hosts' last runs are complete; this run is stopped before or just
# after it starts them, so no host may say "complete" (a stop must never
# report the previous run as this one's).
stopped_run "$dir/pgid" "$dir/out-copy" 'Copy the programs' "Ctrl-C during the copy" PROGRAMS=strider64 REPEAT=60
for h in $live; do
  host_line "$dir/out-copy" "$h" | grep -Eq "^$h: (not started before the stop|stopped during .*exit status 130)" ||
    fail "$h: after Ctrl-C during the copy its line is '$(host_line "$dir/out-copy" "$h")'"
  left=$(find "$dir/$h/tmp" "$dir/$h/suite/tmp" -mindepth 1 2>/dev/null)
  [ -z "$left" ] || fail "$h: Ansible left files after Ctrl-C during the copy: $left"
done

# --- Ctrl-C in the middle of a run with repeats ---------------------------
# make fleet in a process group of its own, as on a terminal; once every
# host runs strider64, a second make fleet on the same results folder is
# refused at once, and then the group gets an INT, as Ctrl-C sends it.
GROUP=$dir/pgid run_fleet "$dir/out-int" PROGRAMS=strider64 REPEAT=60 &
fleet_pid=$!
i=0
for h in $live; do
  while ! grep -q 'run 2 of 60' "$dir/$h/suite/results/output.txt" 2>/dev/null && [ "$i" -lt 1800 ]; do
    sleep 0.1
    i=$((i + 1))
  done
done
[ "$i" -lt 1800 ] || fail "the hosts did not reach strider64's second run within 3 minutes"
snap_results() { find "$results" -path "$results/.run" -prune -o -printf '%p %s %T@\n' | sort; }
snap_results >"$dir/results-before"
run_fleet "$dir/out-second" PROGRAMS=strider64
status=$?
[ "$status" -ne 0 ] || fail "a second make fleet on a busy results folder exited 0"
grep -q "fleet: $results is in use by another make fleet: pid [0-9]*, run since" "$dir/out-second" ||
  fail "the second make fleet does not name the first: $(cat "$dir/out-second")"
snap_results | diff "$dir/results-before" - >/dev/null || fail "the refused make fleet changed the results folder"
# A second controller with its own results folder on the same hosts,
# stopped by Ctrl-C at once: it names the hosts busy with the first's run
# or stops nothing, and the first's runs go on.
stopped_run "$dir/pgid-y" "$dir/out-y" 'Look at the host' "A second controller stopped at once" \
  PROGRAMS=strider64 FLEET_RESULTS="$dir/results-y"
for h in $live; do
  host_line "$dir/out-y" "$h" | grep -Eq "^$h: (not started before the stop|not reached before the stop|busy: run of .*; nothing was changed there)" ||
    fail "$h: the second controller's line is '$(host_line "$dir/out-y" "$h")'"
  sh "$src/tools/fleet-host" state "$dir/$h/suite" | grep -q '^running' ||
    fail "$h: the second controller's Ctrl-C stopped the first's run"
done
[ -e "$dir/results-y/$(echo $live | cut -d' ' -f1)/Strider.txt" ] && fail "the second controller fetched the first's results"
kill -INT "-$(cat "$dir/pgid")"
i=0
while kill -0 "$fleet_pid" 2>/dev/null && [ "$i" -lt 900 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 "$fleet_pid" 2>/dev/null; then
  fail "make fleet did not end within 90 s of the INT"
  kill -KILL "-$(cat "$dir/pgid")"
fi
wait "$fleet_pid"
status=$?
[ "$status" -eq 130 ] || fail "the interrupted make fleet exited $status, expected 130"
for h in $live; do
  expect_host "$dir/out-int" "$h" 'stopped during strider64 A .*\(run [0-9]+ of 60\), exit status 130; the results so far are fetched'
  flock -n "$dir/$h/suite/lock" true || fail "$h: the suite's lock is still held after the stop"
  left=$(find "$dir/$h/tmp" "$dir/$h/async" "$dir/$h/suite/tmp" -mindepth 1 2>/dev/null)
  [ -z "$left" ] || fail "$h: Ansible left files: $left"
  # The INT may find the last run at its very end (it then completes, 0);
  # fewer than 60 codes still shows this stopped run, not an earlier one.
  python3 -c '
import json, sys
run = json.load(open(sys.argv[1] + "/run.json"))
codes = run["status"]["strider64"]
assert 2 <= len(codes) < 60 and codes[-1] in (0, 130) and set(codes[:-1]) == {0}, codes
' "$results/$h" || fail "$h: the fetched run.json does not show the stopped run"
  [ "$(grep -c '^ *AMD64\|^ *Intel' "$results/$h/Strider.txt")" -ge 1 ] || fail "$h: no finished block fetched"
done
for f in /proc/[0-9]*/cmdline; do
  if { tr '\0' ' ' <"$f"; } 2>/dev/null | grep -q "^$dir/host[0-9]*/suite/bin/"; then
    fail "a program still runs after the stop: $(tr '\0' ' ' <"$f")"
  fi
done

# A TERM to make alone (as a service manager or kill sends it) stops the
# host's run the same way: exit 143.
rm -f "$dir/pgid" "$dir/host1/suite/results/output.txt"
GROUP=$dir/pgid run_fleet "$dir/out-term" ONLY=host1 PROGRAMS=strider64 REPEAT=60 &
fleet_pid=$!
i=0
while ! { [ -s "$dir/pgid" ] && grep -q 'run 2 of 60' "$dir/host1/suite/results/output.txt"; } 2>/dev/null &&
      [ "$i" -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -TERM "$(cat "$dir/pgid")"
i=0
while kill -0 "$fleet_pid" 2>/dev/null && [ "$i" -lt 900 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$fleet_pid" 2>/dev/null && { fail "make fleet did not end within 90 s of the TERM"; kill -KILL "-$(cat "$dir/pgid")"; }
wait "$fleet_pid"
status=$?
[ "$status" -eq 143 ] || fail "make fleet stopped by TERM exited $status, expected 143"
expect_host "$dir/out-term" host1 'stopped during strider64 A .*\(run [0-9]+ of 60\), exit status 130'
flock -n "$dir/host1/suite/lock" true || fail "host1: the suite's lock is still held after the TERM"

# COLLECT=1 starts nothing and fetches the stopped runs' results again.
rm "$results/host1/Strider.txt"
lines_before=$(cat "$dir"/host*/suite/results/runs.jsonl 2>/dev/null | wc -l)
# (with compare.txt's column per host only up to two hosts: past that a
# row per host, every figure in compare.csv)
run_fleet "$dir/out-collect" COLLECT=1 FLEET_COMPARE_COLUMNS=2
many_rows
grep -q 'compare.txt: the [0-9]* hosts with results, a row each' "$dir/out-collect" || fail "COLLECT=1 does not say compare.txt has a row per host"
[ "$(cat "$dir"/host*/suite/results/runs.jsonl 2>/dev/null | wc -l)" -eq "$lines_before" ] || fail "COLLECT=1 started a run"
[ -s "$results/host1/Strider.txt" ] || fail "COLLECT=1 did not fetch host1's results again"
expect_host "$dir/out-collect" host2 'stopped during strider64'

# --- A setting the suite cannot use: refused before any host is reached --
run_fleet "$dir/out-pin" ONLY=host1 SUITE_PIN=bogus
grep -q 'SUITE_PIN=bogus is not known' "$dir/out-pin" || fail "SUITE_PIN=bogus: not refused: $(cat "$dir/out-pin")"
host_line "$dir/out-pin" host1 >/dev/null && fail "SUITE_PIN=bogus: host1 was run"

# --- A program that fails: its own message reaches the controller --------
# (with VERBOSE=1: Ansible's own output, a line per task and host)
run_fleet "$dir/out-fail" ONLY=host1 OPTIONS_strider64="$short L /nonexistent/x" VERBOSE=1
sed -n '/^TASK \[Install them\]/,/^$/p' "$dir/out-fail" | grep -q '^skipping: \[host1\]' ||
  fail "VERBOSE=1: no Ansible output showing the package installation skipped"
expect_host "$dir/out-fail" host1 'failed: run-suite exited 1: strider64 1 [0-9:]+ failure.*; it said: .*Cannot open /NONEXISTENT/X'
grep -q 'Cannot open /NONEXISTENT/X' "$results/host1/stderr.txt" || fail "host1: the program's message is not in stderr.txt"
grep -q 'host1/status:1: failed: run-suite exited 1' "$results/report.html" ||
  fail "the report does not list host1's failure under Problems"
host_line "$dir/out-fail" host2 >/dev/null && fail "ONLY=host1 ran other hosts too"

# --- Pull: each host runs and reports itself to the service -------------
# A service on loopback; MODE=pull starts the runs and returns, every host
# sends its results and its run's record when it ends, and fleet-status
# names each inventory host's fate.  Then the push path with UPLOAD=: the
# hosts stay the same machines, named by their inventory names.
start_service
run_fleet "$dir/out-pull" MODE=pull UPLOAD="$url" TOKEN_FILE="$dir/token"
for h in $live; do expect_host "$dir/out-pull" "$h" 'started: it sends its results and record'; done
i=0
until "$bin/benchlog" fleet-status "$url" --inventory "$inventory" >"$dir/status-pull" 2>&1 ||
      [ "$(grep -c ': reported .*: complete' "$dir/status-pull")" -ge "$hosts" ] || [ "$i" -ge 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
for h in $live; do
  grep -q "^$h: reported .*: complete$" "$dir/status-pull" || fail "$h: fleet-status after the pull: $(grep "^$h:" "$dir/status-pull")"
done
grep -q "^host$dead: never reported$" "$dir/status-pull" || fail "fleet-status does not name the dead host as never reported"
run_fleet "$dir/out-push-upload" PROGRAMS=strider64 UPLOAD="$url" BENCHLOG_TOKEN="$(cat "$dir/token")"
python3 - "$url" $live <<'PY' || fail "pull and push with UPLOAD= do not file each host as one machine named by the inventory"
import json, sys, urllib.request
machines = json.load(urllib.request.urlopen(sys.argv[1] + "/api/machines"))
hosts = sorted(m["host"] for m in machines)
assert hosts == sorted(sys.argv[2:]), hosts
PY

# --- Faults, one host each --------------------------------------------------
# Beside host1 (which must stay complete): flost, whose SSH daemon is
# stopped while it runs; ffull, whose suite folder is a small tmpfs filled
# while it runs; fkey, which has a key the host refuses; fcut, whose SSH
# daemon and its sessions are frozen (SIGSTOP: the link is cut, TCP still
# answers) for longer than the looks wait for it, and resumed after the
# run: COLLECT=1 then fetches it whole; fblip, frozen for a few seconds
# only, which must stay complete; fslow, whose run is held (SIGSTOP of its
# process group) until every other host has been fetched.  The looks give
# up on a host after 2 s of silence on its connection and 10 s of trying
# again (FLEET_GRACE; 300 s by default).  Each host's line must say what
# happened, on one line.
mkdir "$dir/flost" "$dir/ffull" "$dir/fkey" "$dir/fcut" "$dir/fblip" "$dir/fslow"
# own_sshd NAME N: an SSH daemon of its own for the fault host NAME on
# 127.0.0.(N + the dead host's number); sets addr, port and sshd_pid.
own_sshd() {
  addr=127.0.0.$(($2 + dead))
  port=$(free_port "$addr")
  start_sshd "$1" "$addr" "$port" || fail "no daemon for $1"
  sshd_pid=${pids##* }
  while ! python3 -c 'import socket, sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), 1)' "$addr" "$port" 2>/dev/null; do
    sleep 0.1
  done
  echo "$1 ansible_host=$addr ansible_port=$port suite_dir=$dir/$1/suite" >>"$dir/faults.ini"
}
# tree PID: PID and every process below it.
tree() {
  echo "$1"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do tree "$child"; done
}
# run_signal NAME SIG: SIG to the process group of NAME's suite run.
run_signal() { kill "-$2" "-$(cat "$dir/$1/suite/results/pid")" 2>/dev/null; }
full=1
mount -t tmpfs -o size=4m tmpfs "$dir/ffull" 2>/dev/null || { full=""; echo "SKIPPED: the full-disk row (no tmpfs can be mounted here)"; }
ssh-keygen -q -t ed25519 -N '' -f "$dir/wrong_key" || exit 1
h_addr() { grep "^$1 " "$inventory" | sed 's/.*ansible_host=\([^ ]*\) ansible_port=\([^ ]*\).*/ansible_host=\1 ansible_port=\2/'; }
{
  echo "[nodes]"
  grep '^host1 ' "$inventory"
  [ -n "$full" ] && echo "ffull $(h_addr host2) suite_dir=$dir/ffull/suite"
  echo "fslow $(h_addr host3) suite_dir=$dir/fslow/suite"
} >"$dir/faults.ini"
own_sshd flost 12
lost_pid=$sshd_pid
# fkey has a daemon of its own: a shared one would lend it another host's
# open connection, and its key would never be asked for.
own_sshd fkey 13
sed -i "s|^fkey .*|& ansible_ssh_private_key_file=$dir/wrong_key|" "$dir/faults.ini"
own_sshd fcut 14
cut_pid=$sshd_pid
own_sshd fblip 15
blip_pid=$sshd_pid
sed -n '/^\[nodes:vars\]/,$p' "$inventory" >>"$dir/faults.ini"
run_fleet "$dir/out-faults" INVENTORY="$dir/faults.ini" PROGRAMS=strider64 REPEAT=6 FLEET_GRACE=10 \
  ANSIBLE_SSH_EXTRA_ARGS="-o ServerAliveInterval=1 -o ServerAliveCountMax=2" &
faults_pid=$!
i=0
for h in flost fcut fblip fslow; do
  while ! grep -q 'run 2 of 6' "$dir/$h/suite/results/output.txt" 2>/dev/null && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
done
# The held runs cannot end while their hosts are cut off.
for h in fslow fcut fblip; do run_signal "$h" STOP; done
kill -STOP $(tree "$cut_pid") $(tree "$blip_pid")
[ -n "$full" ] && dd if=/dev/zero of="$dir/ffull/filler" bs=64k 2>/dev/null
for child in $(ps -o pid= --ppid "$lost_pid" 2>/dev/null); do kill "$child" 2>/dev/null; done
kill "$lost_pid" 2>/dev/null
sleep 4
kill -CONT $(tree "$blip_pid")
run_signal fblip CONT
# fslow runs on only once the others are fetched.
i=0
while ! { [ -s "$results/.run/host1.tgz" ] && [ -s "$results/.run/fblip.tgz" ]; } && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ "$i" -lt 600 ] || fail "host1 and fblip were not fetched within a minute while fslow still ran"
run_signal fslow CONT
i=0
while kill -0 "$faults_pid" 2>/dev/null && [ "$i" -lt 1800 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$faults_pid" 2>/dev/null && fail "make fleet with the faults did not end within 3 minutes"
wait "$faults_pid"
kill -CONT $(tree "$cut_pid")
run_signal fcut CONT
echo "Faults:"; host_lines "$dir/out-faults" | grep -v '^=='
expect_host "$dir/out-faults" host1 '^host1: complete$'
expect_host "$dir/out-faults" flost '^flost: unreachable during the run: .*Connection refused; COLLECT=1 later$'
[ -n "$full" ] && expect_host "$dir/out-faults" ffull "^ffull: failed: disk full on ffull:$dir/ffull/suite/results"
expect_host "$dir/out-faults" fkey '^fkey: unreachable: .*Permission denied'
host_line "$dir/out-faults" fkey | grep -q 'Permanently added' && fail "fkey: ssh's known-hosts note is in its line"
expect_host "$dir/out-faults" fcut '^fcut: unreachable during the run: .*; COLLECT=1 later$'
expect_host "$dir/out-faults" fblip '^fblip: complete$'
expect_host "$dir/out-faults" fslow '^fslow: complete$'
[ "$(host_lines "$dir/out-faults" | grep -c '^f')" -eq "$([ -n "$full" ] && echo 6 || echo 5)" ] ||
  fail "a fault host's line spans more than one line"
for h in fblip fslow; do
  [ -s "$results/$h/Strider.txt" ] || fail "$h: no Strider.txt fetched"
done
[ -n "$full" ] && umount "$dir/ffull"
# The cut host, back, ran on: COLLECT=1 fetches its whole run.
i=0
while [ ! -s "$dir/fcut/suite/results/exit" ] && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
run_fleet "$dir/out-cut-collect" INVENTORY="$dir/faults.ini" ONLY=fcut COLLECT=1
expect_host "$dir/out-cut-collect" fcut '^fcut: complete$'
[ "$(grep -c '^ *AMD64\|^ *Intel' "$results/fcut/Strider.txt" 2>/dev/null)" -ge 6 ] || fail "fcut: COLLECT=1 did not fetch its six blocks"

# --- A host where a suite run is going: refused, its results kept ----------
flock "$dir/host3/suite/lock" sleep 120 &
pids="$pids $!"
while flock -n "$dir/host3/suite/lock" true; do sleep 0.1; done
sum_before=$(cksum <"$results/host3/Strider.txt")
run_fleet "$dir/out-busy" ONLY=host3
[ "$?" -ne 0 ] || fail "a run on a busy host exited 0"
expect_host "$dir/out-busy" host3 'busy: a suite run is already going on this host'
[ "$(cksum <"$results/host3/Strider.txt")" = "$sum_before" ] || fail "the refused run changed host3's gathered results"

snapshot >"$dir/after"
diff "$dir/before" "$dir/after" >"$dir/changed" || {
  fail "make fleet wrote outside the test's folder:"
  cat "$dir/changed"
}

if [ "$failures" -ne 0 ]; then
  for f in "$dir"/out*; do
    echo "---- make fleet output ($f)"
    cat "$f"
  done
  exit 1
fi
echo "fleet: $hosts hosts gathered, compared and reported, a run stopped by Ctrl-C and collected, failures named"

#!/bin/sh
# make fleet against three SSH test hosts on this machine (sshd on
# 127.0.0.11 to 127.0.0.13, each with its own port and host key, a client
# key made here) and a fourth inventory entry whose daemon never starts.
# Everything lives in one scratch folder; every daemon is stopped on exit.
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
  for pid in $pids; do
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do kill "$child" 2>/dev/null; done
    kill "$pid" 2>/dev/null
  done
  for f in /proc/[0-9]*/cmdline; do
    pid=${f#/proc/}
    pid=${pid%/cmdline}
    [ "$pid" = $$ ] && continue
    { tr '\0' ' ' <"$f"; } 2>/dev/null | grep -qF "$dir/" && kill "$pid" 2>/dev/null
  done
  for pid in $pids; do
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# What the run must not touch: the source tree and the usual places of
# SSH and Ansible in this user's home.
snapshot() {
  git -C "$src" status --porcelain --ignored 2>/dev/null
  for p in "$src/fleet-results" "$src/results" "$HOME/.ansible" "$HOME/.ansible/tmp" \
           "$HOME/.ansible_async" "$HOME/.ssh" "$HOME/.ssh/known_hosts" "$HOME/benchsuite"; do
    if [ -e "$p" ]; then stat -c '%n %Y %s' "$p"; else echo "$p absent"; fi
  done
}
snapshot >"$dir/before"

# The daemon's privilege-separation folder (made at boot on a normal system).
[ -d /run/sshd ] || mkdir -m 0755 /run/sshd

ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" || exit 1
cp "$dir/client_key.pub" "$dir/authorized_keys"
free_port() {
  python3 -c 'import socket, sys; s = socket.socket(); s.bind((sys.argv[1], 0)); print(s.getsockname()[1])' "$1"
}

inventory=$dir/hosts.ini
echo "[nodes]" >"$inventory"
for n in 1 2 3 4; do
  addr=127.0.0.1$n
  port=$(free_port "$addr") || exit 1
  mkdir "$dir/host$n"
  echo "host$n ansible_host=$addr ansible_port=$port suite_dir=$dir/host$n/suite" \
    "ansible_remote_tmp=$dir/host$n/tmp ansible_async_dir=$dir/host$n/async" >>"$inventory"
  [ "$n" -eq 4 ] && continue
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host$n/host_key" || exit 1
  cat >"$dir/host$n/sshd_config" <<EOF
ListenAddress $addr:$port
HostKey $dir/host$n/host_key
PidFile $dir/host$n/sshd.pid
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
  /usr/sbin/sshd -D -f "$dir/host$n/sshd_config" -E "$dir/host$n/sshd.log" &
  pids="$pids $!"
  echo "$addr $port" >>"$dir/listening"
done
cat >>"$inventory" <<EOF

[nodes:vars]
ansible_user=$(id -un)
ansible_ssh_private_key_file=$dir/client_key
ansible_ssh_common_args=-F /dev/null -o UserKnownHostsFile=$dir/known_hosts -o StrictHostKeyChecking=no -o IdentitiesOnly=yes -o ConnectTimeout=5
ansible_python_interpreter=/usr/bin/python3
EOF

# Wait until the three daemons accept connections.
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
mkdir "$dir/home" "$dir/ansible"
# run_fleet OUTPUT [VAR=value...]: make fleet on the test inventory, with
# Ansible's and SSH's own files kept in the scratch folder too.
run_fleet() {
  output=$1
  shift
  (
    unset MAKEFLAGS MAKELEVEL MFLAGS
    export HOME="$dir/home" TMPDIR="$dir" ANSIBLE_HOME="$dir/ansible" ANSIBLE_LOCAL_TEMP="$dir/ansible/tmp"
    # the controller's own tasks (delegated to localhost) use the remote temp
    export ANSIBLE_REMOTE_TEMP="$dir/ansible/remote-tmp"
    export ANSIBLE_SSH_ARGS="-o ControlMaster=auto -o ControlPersist=30s" ANSIBLE_NOCOLOR=1 ANSIBLE_FORKS=4 ANSIBLE_PIPELINING=1
    make --no-print-directory -C "$src" fleet INVENTORY="$inventory" BIN="$bin" \
      FLEET_RESULTS="$dir/results" FLEET_POLL=1 PROGRAMS="$programs" \
      OPTIONS_strider64="S 1 T 2 P 1 M 1" "$@" </dev/null
  ) >"$output" 2>&1
}
start=$(date +%s)
run_fleet "$dir/out"
status=$?
echo "make fleet took $(($(date +%s) - start)) s, exit status $status"

[ "$status" -ne 0 ] || fail "make fleet exited 0 although host4 cannot be reached"
for n in 1 2 3; do
  strider=$dir/results/host$n/Strider.txt
  if [ ! -s "$strider" ]; then
    fail "host$n: no Strider.txt gathered"
  elif ! "$bin/benchlog" summary "$strider" >"$dir/summary" 2>&1; then
    fail "host$n: benchlog does not accept the gathered Strider.txt:"
    cat "$dir/summary"
  fi
  PROGRAMS_WANT="$programs" python3 -c '
import json, os, sys
run = json.load(open(sys.argv[1]))
assert run["programs"] == os.environ["PROGRAMS_WANT"].split(), run
assert all(s == [0] for s in run["status"].values()), run
assert run["options"] == {"strider64": "S 1 T 2 P 1 M 1"}, run
' "$dir/results/host$n/run.json" || fail "host$n: run.json missing or not as asked"
done

# The failures at the end: host4, unreachable, and none of the others.
failed=$(sed -n '/FAILED on /,$p' "$dir/out")
printf '%s\n' "$failed" | grep -q 'host4: unreachable' || fail "host4 is not named as unreachable at the end"
printf '%s\n' "$failed" | grep -q 'host[123]:' && fail "a reachable host is named as failed"
# Nothing was missing, so nothing was installed (no root on the hosts).
[ "$(sed -n '/^TASK \[Install them\]/,/^$/p' "$dir/out" | grep -c '^skipping: \[host[123]\]')" -eq 3 ] ||
  fail "the package installation was not skipped although nothing is missing"
# The comparison ran over the three hosts' folders: one input line and one
# table column per host.
grep -qF "benchlog compare $dir/results/host1 $dir/results/host2 $dir/results/host3 (exit status" "$dir/out" ||
  fail "the comparison did not run over the three hosts"
printf '%s\n' "$failed" | grep -q 'benchlog compare exited' && fail "benchlog compare failed"
for n in 1 2 3; do
  grep -Eq "^ +$n +[^ ]*host$n " "$dir/results/compare.txt" || fail "the comparison does not list host$n as input $n"
done
grep -Eq ' 1 +2 +3 *$' "$dir/results/compare.txt" || fail "the comparison table has not one column per host"
# One report over all hosts: every host's strider block in it.
python3 -c '
import json, sys
blocks = json.load(open(sys.argv[1]))["blocks"]
n = sum("strider" in b["program"].lower() for b in blocks)
assert n == 3, "%d strider blocks, expected one per host" % n
' "$dir/results/results.json" || fail "no report over all hosts in the results folder"

# Again on host3 alone (ONLY) while a suite run holds its lock: refused,
# named, and its earlier results kept.
flock "$dir/host3/suite/lock" sleep 120 &
pids="$pids $!"
while flock -n "$dir/host3/suite/lock" true; do sleep 0.1; done
sum_before=$(cksum <"$dir/results/host3/Strider.txt")
run_fleet "$dir/out2" ONLY=host3
status=$?
failed=$(sed -n '/FAILED on /,$p' "$dir/out2")
[ "$status" -ne 0 ] || fail "a second run on a busy host exited 0"
printf '%s\n' "$failed" | grep -q 'host3: .*a suite run is already going' ||
  fail "host3 is not named as busy"
printf '%s\n' "$failed" | grep -q 'host[124]:' && fail "ONLY=host3 ran other hosts too"
[ "$(cksum <"$dir/results/host3/Strider.txt")" = "$sum_before" ] ||
  fail "the refused run changed host3's gathered results"

snapshot >"$dir/after"
diff "$dir/before" "$dir/after" >"$dir/changed" || {
  fail "make fleet wrote outside the test's folder:"
  cat "$dir/changed"
}

if [ "$failures" -ne 0 ]; then
  for f in "$dir/out" "$dir/out2"; do
    [ -e "$f" ] && { echo "---- make fleet output ($f)"; cat "$f"; }
  done
  exit 1
fi
echo "fleet: three hosts gathered and compared, the unreachable one named"

#!/bin/sh
# tools/run-suite against stand-in programs that log how they were started
# (arguments, DISPLAY, SUITE_PIN, standard input), say so on standard error
# and exit with a chosen status, or wait until a TERM comes; and the fleet
# host's refusal of a second run beside it.
# Usage: run_suite.sh RUN_SUITE SUITE_PROGRAMS (the build's suite-programs.sh)
set -u
. "$(dirname "$0")/lib.sh"
run_suite=$1
fleet_host=$(dirname "$run_suite")/fleet-host
test_scratch run-suite-test
# Run times are kept here, not in the home folder.
export SUITE_STATE_DIR="$dir/state"
bin=$dir/bin
log=$dir/log
mkdir "$bin" "$dir/share" "$dir/share/cpumembench"
cp "$2" "$dir/share/cpumembench/" || exit 1

for p in sysreport hopscan64 strider64 addspeed64 benchlog; do
  cat >"$bin/$p" <<EOF
#!/bin/sh
printf '%s\\n' "$p|\$*|DISPLAY=\${DISPLAY-unset}|PIN=\${SUITE_PIN-unset}|stdin=\$(readlink /proc/\$\$/fd/0)" >>"$log"
echo "$p: a message" >&2
[ -s env.json ] && echo "$p" >>"$dir/env-seen"
if [ "\${HANG:-}" = $p ]; then
  trap 'echo "$p|TERM" >>"$log"; kill \$!; exit 143' TERM
  sleep 60 &
  wait
fi
eval "exit \\\${EXIT_$p:-0}"
EOF
  chmod +x "$bin/$p"
done

# run NAME [VAR=value...]: run-suite in its own results folder; sets $out,
# $status and $res, and starts a fresh log.
run() {
  res=$dir/$1
  shift
  : >"$log"
  out=$(cd "$dir" && env "$@" sh "$run_suite" "$bin" "$res" 2>"$dir/stderr")
  status=$?
}
expect_log() {
  if ! printf '%s\n' "$2" | diff - "$log" >/dev/null; then
    fail "$1: the programs were started as"
    cat "$log"
    echo "  expected"
    printf '%s\n' "$2"
  fi
}
expect_line() {
  printf '%s\n' "$out" | grep -Eq "$2" || fail "$1: no line matching '$2' in the output:
$out"
}

# A data error and a failure in the middle: every later program still runs,
# then the report; headless with DISPLAY set; each status explained.
run failing DISPLAY=:77 EXIT_hopscan64=3 EXIT_strider64=1 SUITE_PIN=
expect_log "failing run" "sysreport||DISPLAY=unset|PIN=|stdin=/dev/null
hopscan64|A|DISPLAY=unset|PIN=|stdin=/dev/null
strider64|A|DISPLAY=unset|PIN=|stdin=/dev/null
addspeed64|A|DISPLAY=unset|PIN=|stdin=/dev/null
benchlog|report $dir/failing|DISPLAY=unset|PIN=|stdin=/dev/null"
[ "$status" -eq 1 ] || fail "failing run: exit status $status, expected 1"
expect_line "failing run" '^sysreport +0 +[0-9]:[0-9][0-9] +completed$'
expect_line "failing run" '^hopscan64 +3 +[0-9]:[0-9][0-9] +data error'
expect_line "failing run" '^strider64 +1 +[0-9]:[0-9][0-9] +failure'
expect_line "failing run" '^addspeed64 +0 +[0-9]:[0-9][0-9] +completed$'
expect_line "failing run" '^\[2/4\] hopscan64: started [0-2][0-9]:[0-5][0-9]; about 25 min \(stated estimate: no earlier run here\); suite done about [0-2][0-9]:[0-5][0-9]$'
# The environment record is there before the first program starts.
[ "$(head -n 1 "$dir/env-seen" 2>/dev/null)" = sysreport ] || fail "failing run: env.json was not written before sysreport started"
if ! python3 -c '
import json, sys
env = json.load(open(sys.argv[1]))
keys = ["kernel_release", "kernel_cmdline", "governor", "boost", "microcode", "thp", "mitigations",
        "smt", "compiler", "build_flags", "suite_version", "suite_commit", "memory_bytes",
        "numa_nodes", "unreadable"]
assert list(env) == keys, list(env)
# The stand-ins have no build record: its fields are null, each with its reason.
for f in ["compiler", "build_flags", "suite_version"]:
    assert env[f] is None and "no build record" in env["unreadable"][f], (f, env)
assert env["suite_commit"] == json.load(open(sys.argv[2]))["commit"], env
' "$dir/failing/env.json" "$dir/failing/run.json"; then
  fail "failing run: env.json is not the environment record: $(cat "$dir/failing/env.json")"
fi

# Everything completes: status 0.  WINDOWS=1 keeps DISPLAY.  The line of
# what set-up changed ends the output (its file named from where make ran).
echo "Set-up (make run) installed 2 Debian packages." >"$dir/setup"
run windows DISPLAY=:77 WINDOWS=1 PROGRAMS=sysreport SUITE_SETUP_RECORD=setup
[ "$(printf '%s\n' "$out" | tail -n 1)" = "Set-up (make run) installed 2 Debian packages." ] ||
  fail "WINDOWS=1: the output does not end with the set-up line: $out"
expect_log "WINDOWS=1" "sysreport||DISPLAY=:77|PIN=unset|stdin=/dev/null
benchlog|report $dir/windows|DISPLAY=:77|PIN=unset|stdin=/dev/null"
[ "$status" -eq 0 ] || fail "WINDOWS=1: exit status $status, expected 0"

# PROGRAMS orders and chooses, REPEAT repeats, OPTIONS_ follows A word by
# word (no glob expansion), SUITE_PIN passes; run.json holds the settings
# exactly, quotes, backslashes and a tab included.
tab=$(printf '\t')
opts_add="l${tab}\"q\"\\x*"
# The pinning this machine can take (spread needs 15 CPUs, cores 8).
cpus=$(nproc)
pin=none
[ "$cpus" -ge 8 ] && pin=cores
[ "$cpus" -ge 15 ] && pin=spread
run settings PROGRAMS="strider64  addspeed64" REPEAT=2 OPTIONS_strider64="S 2 T 2,m 1 P 1" \
  OPTIONS_addspeed64="$opts_add" SUITE_PIN=$pin EXIT_strider64=2
expect_log "settings" "strider64|A S 2 T 2,m 1 P 1|DISPLAY=unset|PIN=$pin|stdin=/dev/null
strider64|A S 2 T 2,m 1 P 1|DISPLAY=unset|PIN=$pin|stdin=/dev/null
addspeed64|A l \"q\"\\x*|DISPLAY=unset|PIN=$pin|stdin=/dev/null
addspeed64|A l \"q\"\\x*|DISPLAY=unset|PIN=$pin|stdin=/dev/null
benchlog|report $dir/settings|DISPLAY=unset|PIN=$pin|stdin=/dev/null"
expect_line "settings" '^strider64 +2 2 +[0-9]:[0-9][0-9] [0-9]:[0-9][0-9] +usage error$'
expect_line "settings" '^\[4/4\] addspeed64: started '
[ "$status" -eq 1 ] || fail "settings: exit status $status, expected 1"
if ! OPTS="$opts_add" PIN="$pin" python3 -c '
import json, os, re, sys
run = json.load(open(sys.argv[1]))
want = {"repeat": 2, "programs": ["strider64", "addspeed64"],
        "options": {"strider64": "S 2 T 2,m 1 P 1", "addspeed64": os.environ["OPTS"]},
        "suite_pin": os.environ["PIN"], "status": {"strider64": [2, 2], "addspeed64": [0, 0]},
        }
for k, v in want.items():
    assert run[k] == v, (k, run[k], v)
# Each run took a moment: whole seconds, one per run.
for p in want["programs"]:
    assert [type(t) for t in run["elapsed_seconds"][p]] == [int, int], run["elapsed_seconds"]
    assert all(0 <= t < 30 for t in run["elapsed_seconds"][p]), run["elapsed_seconds"]
assert 1 <= run["cpus_usable"] <= run["cpus_online"], run
assert re.fullmatch(r"[0-9a-f]{4,}|unknown", run["commit"]), run["commit"]
stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"
assert re.fullmatch(stamp, run["start"]) and re.fullmatch(stamp, run["end"]), run
assert run["start"] <= run["end"]
' "$dir/settings/run.json"; then
  fail "settings: run.json does not hold the settings:"
  cat "$dir/settings/run.json"
fi

# Settings it cannot use: status 2 and a message naming the setting,
# before anything runs or the results folder is made.
while IFS='|' read -r bad words; do
  run bad "$bad"
  [ "$status" -eq 2 ] || fail "$bad: exit status $status, expected 2"
  [ -s "$log" ] && fail "$bad: programs ran: $(cat "$log")"
  [ -e "$dir/bad" ] && fail "$bad: the results folder was made"
  grep -qF "$words" "$dir/stderr" || fail "$bad: the message does not say '$words': $(cat "$dir/stderr")"
done <<'EOF'
PROGRAMS=strider64 nosuch|unknown program 'nosuch'
PROGRAMS=strider32|strider32 is not built
REPEAT=0|REPEAT must be a whole number
REPEAT=2x|REPEAT must be a whole number
REPEAT=-1|REPEAT must be a whole number
SUITE_PIN=core|SUITE_PIN=core is not known (use none, cores or spread)
WINDOWS=yes|WINDOWS must be 1
OPTIONS_strider46=S 2|OPTIONS_strider46 names no program
OPTIONS_strider64=S 2 Q 1|'Q' is not an option of strider64
OPTIONS_strider64=S x|S needs a whole number, not 'x'
OPTIONS_strider64=T 2 S|S needs a value
OPTIONS_hopscan64=L x|'L' is not an option of hopscan64
OPTIONS_sysreport=A|sysreport takes no options
OPTIONS_strider64=D D D D D D D D D D D D D|only the first 13 words
EOF

# A folder of programs without the build's program list beside it.
mkdir -p "$dir/bare/bin" && cp "$bin/sysreport" "$dir/bare/bin/"
: >"$log"
out=$(sh "$run_suite" "$dir/bare/bin" "$dir/bare/results" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "no suite-programs.sh: exit status $status, expected 2"
expect_line "no suite-programs.sh" "share/cpumembench/suite-programs.sh is missing: .*bare/bin is not the bin folder"
[ -s "$log" ] && fail "no suite-programs.sh: programs ran: $(cat "$log")"

# --quick: the quick selection with strider64's short options (unless
# OPTIONS_strider64 says otherwise), ending with the paragraph that says
# it is not the full suite.
: >"$log"
out=$(sh "$run_suite" --quick "$bin" "$dir/quick" 2>/dev/null)
status=$?
[ "$status" -eq 0 ] || fail "quick: exit status $status"
expect_log "quick" "sysreport||DISPLAY=unset|PIN=unset|stdin=/dev/null
addspeed64|A|DISPLAY=unset|PIN=unset|stdin=/dev/null
strider64|A S 8 T 2 M 10 P 3|DISPLAY=unset|PIN=unset|stdin=/dev/null
benchlog|report $dir/quick|DISPLAY=unset|PIN=unset|stdin=/dev/null"
printf '%s\n' "$out" | tr '\n' ' ' | grep -q "This was the quick selection, not the full suite: .*Not run: hopscan64\. .*$dir/quick/report.html" ||
  fail "quick: no closing paragraph: $out"

# Pinning needs a CPU for each of the programs' 8 threads (spread: every
# other CPU): on a run that may use one CPU it is refused before anything
# runs, except for sysreport alone, which pins nothing.
for pin in cores:8 spread:15; do
  : >"$log"
  out=$(taskset -c 0 env SUITE_PIN="${pin%:*}" PROGRAMS="sysreport strider64" sh "$run_suite" "$bin" "$dir/pin" 2>&1)
  status=$?
  [ "$status" -eq 2 ] || fail "SUITE_PIN=${pin%:*} on one CPU: exit status $status, expected 2"
  expect_line "SUITE_PIN=${pin%:*} on one CPU" "SUITE_PIN=${pin%:*} needs ${pin#*:} CPUs for 8 threads, this run may use 1\$"
  [ -s "$log" ] && fail "SUITE_PIN=${pin%:*} on one CPU: programs ran: $(cat "$log")"
done
out=$(taskset -c 0 env SUITE_PIN=cores PROGRAMS=sysreport sh "$run_suite" "$bin" "$dir/pin" 2>&1) ||
  fail "SUITE_PIN=cores for sysreport alone on one CPU: refused: $out"

# SUITE_HOST names the host in run.json, else this machine's name; every
# run's object is also appended to runs.jsonl, so the folder keeps each
# run's settings while run.json holds the latest.  With standard error
# apart from standard output, each run's "==" line goes there too, ahead of
# what the program wrote.
run history PROGRAMS=sysreport
run history PROGRAMS=hopscan64 SUITE_HOST='node "7"'
if ! HOST_WANT=$(uname -n) python3 -c '
import json, os, sys
lines = [json.loads(l) for l in open(sys.argv[1] + "/runs.jsonl")]
assert len(lines) == 2, lines
assert lines[0]["programs"] == ["sysreport"] and lines[0]["host"] == os.environ["HOST_WANT"], lines[0]
assert lines[1] == json.load(open(sys.argv[1] + "/run.json")), lines[1]
assert lines[1]["host"] == "node \"7\"", lines[1]
' "$dir/history"; then
  fail "history: run.json and runs.jsonl do not hold the two runs:"
  cat "$dir/history/runs.jsonl"
fi
printf '== hopscan64 A\nhopscan64: a message\nbenchlog: a message\n' | diff - "$dir/stderr" ||
  fail "history: standard error is not marked with the run's line (above: expected < and found >)"

# A TERM to run-suite alone (make passes it to its recipe's shell only)
# reaches the running program; nothing further starts; the summary, the
# report and run.json still come, and the status is 143.
: >"$log"
HANG=strider64 PROGRAMS="strider64 addspeed64" sh "$run_suite" "$bin" "$dir/term" >"$dir/term.out" 2>&1 &
pid=$!
i=0
while ! grep -q '^strider64|' "$log" && [ "$i" -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
kill -TERM "$pid"
wait "$pid"
status=$?
out=$(cat "$dir/term.out")
[ "$status" -eq 143 ] || fail "TERM: exit status $status, expected 143"
expect_log "TERM" "strider64|A|DISPLAY=unset|PIN=unset|stdin=/dev/null
strider64|TERM
benchlog|report $dir/term|DISPLAY=unset|PIN=unset|stdin=/dev/null"
expect_line "TERM" '^strider64 +143 +[0-9]:[0-9][0-9] +terminated'
expect_line "TERM" '^addspeed64 +- +- +not run'
grep -q '"status":{"strider64":\[143\],"addspeed64":\[\]},"elapsed_seconds":{"strider64":\[[0-9]*\],"addspeed64":\[\]}' "$dir/term/run.json" ||
  fail "TERM: run.json does not record the stopped run: $(cat "$dir/term/run.json")"

# Estimates from this machine's last runs: the median of the host's last
# three completed runs with the same options (other hosts' and other
# options' lines do not count); the suite's end is the start plus every
# estimate still to come; each completed run adds its own line.
host=$(uname -n)
mkdir -p "$dir/times-state"
tab=$(printf '\t')
{
  for t in 100 900 300 600; do printf '%s\t%s\t\t%s\n' "$host" hopscan64 "$t"; done
  printf '%s\t%s\t\t%s\n' other-host hopscan64 5 "$host" strider64 120
  printf '%s\t%s\t%s\t%s\n' "$host" strider64 "S 2" 4000
} >"$dir/times-state/times"
run times SUITE_STATE_DIR="$dir/times-state" PROGRAMS="hopscan64 strider64"
expect_line "times" '^\[1/2\] hopscan64: started [0-2][0-9]:[0-5][0-9]; about 10 min \(from this machine.s last runs\); suite done about [0-2][0-9]:[0-5][0-9]$'
expect_line "times" '^\[2/2\] strider64: started [0-2][0-9]:[0-5][0-9]; about 2 min \(from this machine.s last runs\); suite done about '
started=$(printf '%s\n' "$out" | sed -n 's/^\[1\/2\] hopscan64: started \([0-9:]*\);.*done about \([0-9:]*\)$/\1 \2/p')
set -- $started
if [ $# -eq 2 ]; then
  gap=$(echo "$1 $2" | awk -F '[ :]' '{ print (($3 * 60 + $4) - ($1 * 60 + $2) + 1440) % 1440 }')
  [ "$gap" -eq 12 ] ||
    fail "times: the suite's end $2 is not 12 minutes after $1"
else
  fail "times: no start and end in the first progress line"
fi
printf '%s\t%s\t\t\n' "$host" hopscan64 "$host" strider64 >"$dir/times-want"
tail -n 2 "$dir/times-state/times" | sed 's/[0-9]*$//' | diff - "$dir/times-want" >/dev/null ||
  fail "times: the completed runs were not added: $(tail -n 2 "$dir/times-state/times")"

# A second run into a folder in use refuses at once, naming the first's
# pid and start; the first is left alone and finishes.
: >"$log"
HANG=strider64 PROGRAMS=strider64 sh "$run_suite" "$bin" "$dir/busy" >"$dir/busy.out" 2>&1 &
pid=$!
i=0
while ! grep -q '^strider64|' "$log" && [ "$i" -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
out=$(PROGRAMS=sysreport sh "$run_suite" "$bin" "$dir/busy" 2>&1)
status=$?
[ "$status" -eq 75 ] || fail "second run: exit status $status, expected 75"
expect_line "second run" "another suite run is using $dir/busy \\(pid $pid, started [0-9-]+ [0-9:]+"
grep -q '^sysreport|' "$log" && fail "second run: sysreport ran beside the first"
kill -TERM "$pid"
wait "$pid"
grep -q '"status":{"strider64":\[143\]}' "$dir/busy/run.json" ||
  fail "second run: the first run's run.json is not its own: $(cat "$dir/busy/run.json")"

# The fleet host: a second start while a run goes on names it and exits 75.
fh=$dir/fleet-host-dir
mkdir -p "$fh/bin"
cp "$fleet_host" "$fh/fleet-host"
cat >"$fh/run-suite" <<'EOF'
trap 'kill $!; exit 143' TERM INT
sleep 30 &
wait
EOF
out=$(sh "$fh/fleet-host" start "$fh")
case $out in running*) ;; *) fail "fleet host: the first start says '$out'" ;; esac
first_pid=$(cat "$fh/results/pid")
out=$(sh "$fh/fleet-host" start "$fh")
status=$?
[ "$status" -eq 75 ] || fail "fleet host: second start exit status $status, expected 75"
expect_line "fleet host" "already going on this host \\(pid $first_pid, started [0-9-]+ [0-9:]+"
[ -e "$fh/results.last" ] && fail "fleet host: the second start moved the running run's results"
STOP_WAIT=5 sh "$fh/fleet-host" stop "$fh" >/dev/null

test_end "run-suite: all cases passed"

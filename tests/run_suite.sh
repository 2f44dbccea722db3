#!/bin/sh
# tools/run-suite against stand-in programs that log how they were started
# (arguments, DISPLAY, SUITE_PIN, standard input), say so on standard error
# and exit with a chosen status, or wait until a TERM comes.
# Usage: run_suite.sh RUN_SUITE
set -u
run_suite=$1
dir=$(mktemp -d /tmp/run-suite-test-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
bin=$dir/bin
log=$dir/log
mkdir "$bin"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

for p in sysreport hopscan64 strider64 addspeed64 benchlog; do
  cat >"$bin/$p" <<EOF
#!/bin/sh
printf '%s\\n' "$p|\$*|DISPLAY=\${DISPLAY-unset}|PIN=\${SUITE_PIN-unset}|stdin=\$(readlink /proc/\$\$/fd/0)" >>"$log"
echo "$p: a message" >&2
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
  out=$(env "$@" sh "$run_suite" "$bin" "$res" 2>"$dir/stderr")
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
expect_line "failing run" '^sysreport +0 +completed$'
expect_line "failing run" '^hopscan64 +3 +data error'
expect_line "failing run" '^strider64 +1 +failure'
expect_line "failing run" '^addspeed64 +0 +completed$'

# Everything completes: status 0.  WINDOWS=1 keeps DISPLAY.
run windows DISPLAY=:77 WINDOWS=1 PROGRAMS=sysreport
expect_log "WINDOWS=1" "sysreport||DISPLAY=:77|PIN=unset|stdin=/dev/null
benchlog|report $dir/windows|DISPLAY=:77|PIN=unset|stdin=/dev/null"
[ "$status" -eq 0 ] || fail "WINDOWS=1: exit status $status, expected 0"

# PROGRAMS orders and chooses, REPEAT repeats, OPTIONS_ follows A word by
# word (no glob expansion), SUITE_PIN passes; run.json holds the settings
# exactly, quotes, backslashes and a tab included.
tab=$(printf '\t')
opts_hop="L \"q\"\\x${tab}*"
run settings PROGRAMS="strider64  hopscan64" REPEAT=2 OPTIONS_strider64="S 2 T 2 M 1 P 1" \
  OPTIONS_hopscan64="$opts_hop" SUITE_PIN='co"r\es' EXIT_strider64=2
expect_log "settings" "strider64|A S 2 T 2 M 1 P 1|DISPLAY=unset|PIN=co\"r\\es|stdin=/dev/null
strider64|A S 2 T 2 M 1 P 1|DISPLAY=unset|PIN=co\"r\\es|stdin=/dev/null
hopscan64|A L \"q\"\\x *|DISPLAY=unset|PIN=co\"r\\es|stdin=/dev/null
hopscan64|A L \"q\"\\x *|DISPLAY=unset|PIN=co\"r\\es|stdin=/dev/null
benchlog|report $dir/settings|DISPLAY=unset|PIN=co\"r\\es|stdin=/dev/null"
expect_line "settings" '^strider64 +2 2 +usage error$'
[ "$status" -eq 1 ] || fail "settings: exit status $status, expected 1"
if ! OPTS="$opts_hop" python3 -c '
import json, os, re, sys
run = json.load(open(sys.argv[1]))
want = {"repeat": 2, "programs": ["strider64", "hopscan64"],
        "options": {"strider64": "S 2 T 2 M 1 P 1", "hopscan64": os.environ["OPTS"]},
        "suite_pin": "co\"r\\es", "status": {"strider64": [2, 2], "hopscan64": [0, 0]}}
for k, v in want.items():
    assert run[k] == v, (k, run[k], v)
assert re.fullmatch(r"[0-9a-f]{4,}|unknown", run["commit"]), run["commit"]
stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"
assert re.fullmatch(stamp, run["start"]) and re.fullmatch(stamp, run["end"]), run
assert run["start"] <= run["end"]
' "$dir/settings/run.json"; then
  fail "settings: run.json does not hold the settings:"
  cat "$dir/settings/run.json"
fi

# Settings it cannot use: status 2 before anything runs.
for bad in "PROGRAMS=strider64 nosuch" "PROGRAMS=strider32" "REPEAT=0" "REPEAT=2x" "REPEAT=-1"; do
  run bad "$bad"
  [ "$status" -eq 2 ] || fail "$bad: exit status $status, expected 2"
  [ -s "$log" ] && fail "$bad: programs ran: $(cat "$log")"
  [ -e "$dir/bad" ] && fail "$bad: the results folder was made"
done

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
expect_line "TERM" '^strider64 +143 +terminated'
expect_line "TERM" '^addspeed64 +- +not run'
grep -q '"status":{"strider64":\[143\],"addspeed64":\[\]}' "$dir/term/run.json" ||
  fail "TERM: run.json does not record the stopped run: $(cat "$dir/term/run.json")"

[ "$failures" -eq 0 ] || exit 1
echo "run-suite: all cases passed"

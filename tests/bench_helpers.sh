#!/bin/sh
# make bench's judging helpers (tools/bench): the median and spread of a
# run's figures, the three goal forms and the verdicts, and how busy the
# machine was from the lines contention-of writes.
# Usage: bench_helpers.sh TOOLS_BENCH
set -u
. "$(dirname "$0")/lib.sh"
test_scratch bench-helpers
eval "$(sed -n '/^# --- helpers of every section/,/^# --- whetstone/p' "$1")"
export LC_NUMERIC=C

# bench_stats: count, median (the middle pair's mean when even), lowest,
# highest, spread in per cent of the median.
while IFS='|' read -r values want; do
  # shellcheck disable=SC2086
  got=$(bench_stats $values)
  [ "$got" = "$want" ] || fail "bench_stats $values: '$got', expected '$want'"
done <<'CASES'
3 1 2|3 2 1 3 100
4 1 3 2|4 2.5 1 4 120
5|1 5 5 5 0
1e6 2e6 1.5e6|3 1500000 1000000 2000000 67
-1 1|2 0 -1 1 0
-4 -2 -3|3 -3 -4 -2 67
|0 0 0 0 0
CASES

# bench_judge: the goal form, the verdict under each judging mode, the status.
while IFS='|' read -r goal mode values want status; do
  # shellcheck disable=SC2086
  got=$(bench_judge "x" "$goal" "$mode" $values)
  st=$?
  [ "$got" = "   x: $want" ] || fail "bench_judge $goal $mode $values: '$got', expected '   x: $want'"
  [ "$st" = "$status" ] || fail "bench_judge $goal $mode $values: status $st, expected $status"
done <<'CASES'
1.8|1|1.7 1.9 2.0|median 1.900 of 3 runs (1.700 to 2.000, spread 16%) (goal at least 1.8: met)|0
1.8|1|1.7 1.75 2.0|median 1.750 of 3 runs (1.700 to 2.000, spread 17%) (goal at least 1.8: NOT met)|1
1.8|busy|1.7 1.75 2.0|median 1.750 of 3 runs (1.700 to 2.000, spread 17%) (goal at least 1.8: not judged: machine busy)|0
1.8|0|1.7 1.75 2.0|median 1.750 of 3 runs (1.700 to 2.000, spread 17%) (goal at least 1.8: not judged)|0
1.8|clock|1.7 1.75 2.0|median 1.750 of 3 runs (1.700 to 2.000, spread 17%) (goal at least 1.8: not judged: clock moved)|0
<=2|1|2 1 3|median 2.000 of 3 runs (1.000 to 3.000, spread 100%) (goal at most 2: met)|0
<2|1|2 1 3|median 2.000 of 3 runs (1.000 to 3.000, spread 100%) (goal under 2: NOT met)|1
<2000000|1|1054454 1054454|median 1054454 of 2 runs (1054454 to 1054454, spread 0%) (goal under 2000000: met)|0
<=10|1|-1 0 2|median 0.000 of 3 runs (-1.000 to 2.000) (goal at most 10: met)|0
0.95|clock|1|1.000 (goal at least 0.95: not judged: clock moved)|0
7|busy||no figures (goal at least 7: NOT met)|1
CASES

# bench_busy on contention-of's lines: marked and too short counted, the
# first marked line's figures given as the example.
mkdir -p "$dir/a" "$dir/b"
cat >"$dir/a/busy.txt" <<'LINES'
quiet: 2.00 s, the command 1.98 processor s; others used 0.3 of 14 free processors, steal 0.0 %, clock 3000 to 3001 MHz
too short to judge: 0.10 s, the command 0.09 processor s; others used 9.0 of 14 free processors, steal 0.0 %, clock 3000 to 3001 MHz
LINES
cat >"$dir/b/busy.txt" <<'LINES'
marked (others,clock): 2.00 s, the command 1.98 processor s; others used 9.1 of 14 free processors, steal 0.0 %, clock 3000 to 2500 MHz
quiet: 2.00 s, the command 1.98 processor s; others used 0.3 of 14 free processors, steal 0.0 %, clock 3000 to 3001 MHz
LINES
bench_busy "$dir/a" "$dir/b" >"$dir/out"
got=$(cat "$dir/out")
want="   machine: 1 of 4 runs marked busy (for example others used 9.1 of 14 free processors, steal 0.0 %, clock 3000 to 2500 MHz); 1 too short to judge"
[ "$got" = "$want" ] || fail "bench_busy: '$got'"
[ "$(bench_mode 1)" = busy ] || fail "bench_mode after a marked run: $(bench_mode 1)"
bench_busy "$dir/a" >"$dir/out"
got=$(cat "$dir/out")
[ "$got" = "   machine: 0 of 2 runs marked busy; 1 too short to judge" ] || fail "bench_busy quiet: '$got'"
[ "$(bench_mode 1)" = 1 ] && [ "$(bench_mode 0)" = 0 ] || fail "bench_mode without marked runs"

# Runs marked for the clock alone are named so, and judged "clock"; one run
# marked for other work makes the whole set "busy".
mkdir -p "$dir/c"
cat >"$dir/c/busy.txt" <<'LINES'
marked (clock): 2.00 s, the command 1.98 processor s; others used 0.0 of 14 free processors, steal 0.0 %, clock 3000 to 2500 MHz
quiet: 2.00 s, the command 1.98 processor s; others used 0.3 of 14 free processors, steal 0.0 %, clock 3000 to 3001 MHz
LINES
bench_busy "$dir/c" >"$dir/out"
got=$(cat "$dir/out")
want="   machine: 1 of 2 runs marked: the clock moved (for example others used 0.0 of 14 free processors, steal 0.0 %, clock 3000 to 2500 MHz)"
[ "$got" = "$want" ] || fail "bench_busy clock alone: '$got'"
[ "$(bench_mode 1)" = clock ] || fail "bench_mode, clock alone: $(bench_mode 1)"
bench_busy "$dir/c" "$dir/b" >/dev/null
[ "$(bench_mode 1)" = busy ] || fail "bench_mode, clock and others: $(bench_mode 1)"

# The same from the contention members of benchlog json over a program's
# folder (a stand-in benchlog prints the JSON each folder's json.txt holds):
# blocks with a record counted, marked ones split into the clock alone and
# other work, the first reasons given.
bin=$dir/bin
mkdir -p "$bin" "$dir/s1" "$dir/s2" "$dir/s3"
printf '#!/bin/sh\ncat "$2/json.txt"\n' >"$bin/benchlog"
chmod +x "$bin/benchlog"
cat >"$dir/s1/json.txt" <<'JSON'
{"format": "benchlog results 1", "blocks": [
 {"program": "strider", "build": 64, "contention": {"records": 5, "judged": true, "marked": true, "marks": ["clock"], "why": "clock 2929 to 3450 MHz at 6 threads"}},
 {"program": "strider", "build": 64, "contention": {"records": 5, "judged": true, "marked": true, "marks": ["clock"], "why": "clock 2929 to 3450 MHz at 6 threads; clock 3000 to 2500 MHz at 8 threads"}},
 {"program": "strider", "build": 64, "contention": {"records": 5, "judged": true, "marked": false, "marks": [], "why": ""}},
 {"program": "strider", "build": 32}], "errors": []}
JSON
cat >"$dir/s2/json.txt" <<'JSON'
{"format": "benchlog results 1", "blocks": [
 {"program": "strider", "build": 32, "contention": {"records": 5, "judged": true, "marked": true, "marks": ["others", "clock"], "why": "others used 9.0 of 7 free processors at 8 threads"}},
 {"program": "strider", "build": 32}], "errors": []}
JSON
# A contention member without its marks: said, and the bench fails.
cat >"$dir/s3/json.txt" <<'JSON'
{"format": "benchlog results 1", "blocks": [
 {"program": "strider", "build": 64, "contention": {"records": 5, "judged": true, "marked": true, "why": "x"}}], "errors": []}
JSON
failed=0
bench_busy "$dir/s1" >"$dir/out"
got=$(cat "$dir/out")
want="   machine: 2 of 3 runs marked: the clock moved (for example clock 2929 to 3450 MHz at 6 threads)"
[ "$got" = "$want" ] || fail "bench_busy from benchlog json: '$got'"
[ "$(bench_mode 1)" = clock ] || fail "bench_mode from benchlog json, clock alone: $(bench_mode 1)"
bench_busy "$dir/s1" "$dir/s2" >"$dir/out"
[ "$(cat "$dir/out")" = "   machine: 3 of 4 runs marked busy (for example clock 2929 to 3450 MHz at 6 threads)" ] ||
  fail "bench_busy from two folders' JSON: '$(cat "$dir/out")'"
[ "$(bench_mode 1)" = busy ] || fail "bench_mode from benchlog json with others: $(bench_mode 1)"
[ "$failed" = 0 ] || fail "bench_busy set failed on readable contention"
bench_busy "$dir/s3" >"$dir/out"
grep -q "s3: a contention member without marked, marks or why" "$dir/out" ||
  fail "bench_busy on a contention member without marks: '$(cat "$dir/out")'"
[ "$failed" = 1 ] || fail "bench_busy on a contention member without marks did not fail the bench"

test_end "bench helpers: all checks passed"

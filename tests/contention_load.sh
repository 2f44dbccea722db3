#!/bin/sh
# A short strider64 run alone and one beside stress-ng on the same four
# processors: the second block must be marked (others used them) and its
# run must have warned at the start; the first must not be marked.  On a
# shared machine the first may be marked too: then the test says so and is
# skipped (exit 77), never passed.
# Usage: contention_load.sh STRIDER64 BENCHLOG
set -u
strider=$1
benchlog=$2

skip() {
  echo "SKIP: $1"
  exit 77
}
fail() {
  echo "FAILED: $1"
  exit 1
}

command -v stress-ng >/dev/null 2>&1 || skip "stress-ng is not installed (make test-deps)"
command -v taskset >/dev/null 2>&1 || skip "taskset is not installed"
# The four least busy processors this process may use (over one second),
# which gives the run alone its best chance on a shared machine.
allowed=$(taskset -pc $$ | sed 's/.*: //' | awk -F, '{
  for (i = 1; i <= NF; i++) {
    split($i, r, "-"); hi = (r[2] == "" ? r[1] : r[2])
    for (c = r[1]; c <= hi; c++) printf "%d ", c
  }
}')
busy_ticks() { awk '/^cpu[0-9]/ { sub("cpu", "", $1); print $1, $2 + $3 + $4 + $7 + $8 }' /proc/stat; }
before=$(busy_ticks)
sleep 1
cpus=$( (echo "$before"; echo "--"; busy_ticks) | awk -v allowed="$allowed" '
  BEGIN { n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok[a[i]] = 1 }
  $1 == "--" { second = 1; next }
  !second { t0[$1] = $2; next }
  ($1 in ok) { print $2 - t0[$1], $1 }' | sort -n | head -4 | awk '{ print $2 }' | sort -n | paste -sd, -)
[ "$(echo "$cpus" | tr ',' '\n' | grep -c .)" -eq 4 ] || cpus=""
[ -n "$cpus" ] || skip "fewer than four processors"

dir=$(mktemp -d /tmp/contention-load-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export HOME="$dir" TMPDIR="$dir"
unset DISPLAY WAYLAND_DISPLAY SUITE_PIN
mkdir "$dir/alone" "$dir/busy"

run_strider() {
  (cd "$dir/$1" && taskset -c "$cpus" "$strider" A S 1 T 2 M 10 P 10 </dev/null >out.txt 2>err.txt) ||
    fail "strider64 in $1 ended with status $?: $(cat "$dir/$1/err.txt")"
}

run_strider alone
stress-ng --cpu 4 --taskset "$cpus" --timeout 60s --quiet >"$dir/stress.txt" 2>&1 &
stress=$!
sleep 1
run_strider busy
kill "$stress" 2>/dev/null
wait "$stress" 2>/dev/null

"$benchlog" summary "$dir/busy" >"$dir/busy.txt" 2>&1 || fail "benchlog summary busy: $(cat "$dir/busy.txt")"
"$benchlog" summary "$dir/alone" >"$dir/alone.txt" 2>&1 || fail "benchlog summary alone: $(cat "$dir/alone.txt")"
echo "== beside stress-ng on processors $cpus"
sed -n '/How quiet/,$p' "$dir/busy.txt"
grep -h '"others_cpus"' "$dir/busy/contention.jsonl" | sed 's/.*"threads":\([0-9]*\).*"others_cpus":\([0-9.]*\).*/   threads \1: others \2 processors/'
echo "== alone"
sed -n '/How quiet/,$p' "$dir/alone.txt"
grep -h '"others_cpus"' "$dir/alone/contention.jsonl" | sed 's/.*"threads":\([0-9]*\).*"others_cpus":\([0-9.]*\).*/   threads \1: others \2 processors/'

grep -q 'strider64   1 block, 1 with a record, 1 marked' "$dir/busy.txt" ||
  fail "the run beside stress-ng is not marked"
grep -q 'others used' "$dir/busy.txt" || fail "the mark does not name the other processes"
grep -q 'figures may be low and will be marked' "$dir/busy/err.txt" ||
  fail "the run beside stress-ng gave no start warning: $(cat "$dir/busy/err.txt")"
grep -q 'strider64   1 block, 1 with a record, [01] marked' "$dir/alone.txt" ||
  fail "the run alone has no contention record"
if grep -q '1 with a record, 1 marked' "$dir/alone.txt"; then
  skip "the run alone was marked too: the machine is shared and busy now, so the test cannot tell"
fi
echo "1 passed, 0 failed"

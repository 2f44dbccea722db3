#!/bin/sh
# make bench's readers of the programs' figures (tools/bench: whetstone_ratio,
# hopscan_figures, strider_rows, addspeed_figures over bench_read) with the
# real benchlog on the fixtures' blocks: the figures the goals take, and a
# loud failure (status 1, one line naming the folder and why, no figures)
# when a results file's table changes shape or benchlog's JSON lacks a
# member they read, instead of goals left with nothing to judge.  Then the
# contention read from benchlog json over a real record beside a block.
# Usage: bench_readers.sh TOOLS_BENCH BIN_DIR FIXTURES_DIR
set -u
. "$(dirname "$0")/lib.sh"
fx=$3
test_scratch bench-readers
eval "$(sed -n '/^# --- helpers of every section/,/^# --- whetstone/p' "$1")"
bin=$2
export LC_NUMERIC=C

# A run folder from machineA's four results files, edited by SED_SCRIPT in
# FILE (none: as they are).
folder() {
  rm -rf "$dir/$1"
  cp -r "$fx/machineA" "$dir/$1"
  if [ -n "${3:-}" ]; then
    sed "$3" "$dir/$1/$2" >"$dir/$1/edited" && mv "$dir/$1/edited" "$dir/$1/$2"
  fi
}

# The figures the goals take from real blocks (CALL@WANT).
folder ok
while IFS='@' read -r call want; do
  got=$(eval "$call")
  st=$?
  [ "$st" = 0 ] && [ "$got" = "$want" ] || fail "$call: status $st, '$got', expected '$want'"
done <<CASES
whetstone_ratio $dir/ok 64@7.491 7464 55915
hopscan_figures $dir/ok 64 0@27292 172429
hopscan_figures $dir/ok 64 1 | sed -n 2p@   Serial RD 6 KB          27292     172429  6.32
strider_rows $dir/ok 64 | sed -n 4p@2 24 76977 92798
strider_rows $dir/ok 32 | sed -n 1p@1 6 2735 0
addspeed_figures $dir/ok 64 3000 0@5.5343 4.4240 0.5845
addspeed_figures $dir/ok 32 3000 0@0.0190 2.5717 0.9649
CASES

# A changed table, a changed check or a lost row: each reader fails loudly
# (FILE@SED SCRIPT@READER CALL).
while IFS='@' read -r file script call; do
  folder bad "$file" "$script"
  got=$(eval "$call")
  st=$?
  case "$got" in
    "   $dir/bad: "?*) lines=$(echo "$got" | wc -l) ;;
    *) lines=0 ;;
  esac
  [ "$st" = 1 ] && [ "$lines" = 1 ] || fail "$file edited by '$script', $call: status $st, said '$got'"
  [ ! -e "$dir/bad/figures.txt" ] || fail "$file edited by '$script': figures left for the goals"
done <<'CASES'
Strider.txt@/^ \{8\}6 \|^ \{7\}24 /s/$/     1234/@strider_rows $dir/bad 64
Strider.txt@s/ReadAll 128bSSE2/ReadEach 128bSSE2/@strider_rows $dir/bad 64
Hoplog.txt@s/^ Serial RD    27292/ Serial XD    27292/@hopscan_figures $dir/bad 64 0
Hoplog.txt@/^ Serial RD    27292/s/$/    9999/@hopscan_figures $dir/bad 64 0
Whets.txt@s/Initial Numeric results were as expected/Test 1 Non-standard result was 1.5 instead of 1.0/@whetstone_ratio $dir/bad 64
DUZIdid.txt@/Integer MIPS          8123/d@addspeed_figures $dir/bad 64 3000 0
Whets.txt@d@whetstone_ratio $dir/bad 64
CASES

# benchlog's JSON without a member the readers take (a stand-in benchlog
# renames it): the reader fails and says which.
real=$bin
bin=$dir/standin
mkdir -p "$bin"
for member in value threads size_bytes; do
  printf '#!/bin/sh\n"%s/benchlog" "$@" | sed "s/\\"%s\\":/\\"renamed\\":/g"\n' "$real" "$member" >"$bin/benchlog"
  chmod +x "$bin/benchlog"
  folder bad
  got=$(strider_rows "$dir/bad" 64)
  st=$?
  [ "$st" = 1 ] && [ "$got" = "   $dir/bad: a figure without \"$member\"" ] ||
    fail "JSON without \"$member\": status $st, said '$got'"
done
bin=$real

# The contention: records beside strider64's block (its start; the block's
# thread sets 1 and 2), judged by benchlog, counted by bench_busy.
# NAME|others_cpus|mhz_end|bench_busy's line|bench_mode 1
while IFS='|' read -r name others mhz want mode; do
  folder "$name"
  for threads in 1 2; do
    printf '{"program":"strider","build":64,"file":"Strider.txt","start":"2026-12-22T18:22:22","pid":4242,"test":null,"threads":%d,"used":%d,"cpus":15,"wall_s":1.000,"steal_s":0.00,"steal_share":0.0000,"others_s":%s,"others_cpus":%s,"runnable_max":3,"pressure_share":0.0100,"mhz_start":3000,"mhz_end":%d}\n' \
      "$threads" "$threads" "$others" "$others" "$mhz"
  done >"$dir/$name/contention.jsonl"
  failed=0
  got=$(bench_busy "$dir/$name"; echo "mode $(bench_mode 1) failed $failed")
  [ "$got" = "$want
mode $mode failed 0" ] || fail "contention $name: '$got'"
done <<'CASES'
quiet|0.10|3010|   machine: 0 of 1 runs marked busy|1
others|10.00|3010|   machine: 1 of 1 runs marked busy (for example others used 10.0 of 13 free processors at 2 threads)|busy
clock|0.10|3600|   machine: 1 of 1 runs marked: the clock moved (for example clock 3000 to 3600 MHz at 1 thread)|clock
CASES

test_end "bench readers: all checks passed"

#!/bin/sh
# Runs the 32-bit programs on an emulated Pentium II (MMX, no SSE) with
# qemu's user mode, to show that they start and take their no-SSE paths.
# Only the no-SSE processor can be tested so: qemu's user mode executes SSE2
# instructions on its pentium3 model instead of refusing them.
# Usage: baseline32_qemu.sh NAME=PATH...   (sysreport=..., whetstone32=..., ...)
set -u
qemu=$(command -v qemu-i386) || { echo "FAIL: qemu-i386 missing (package qemu-user; make test installs it)"; exit 1; }
cpu="$qemu -cpu pentium2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {  # check WHAT CONDITION-STATUS
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok: $1"
  else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

# has FILE TEXT: the file holds the text (fixed string).
has() { grep -qF -- "$2" "$1"; }

run_sysreport() {
  d=$work/sysreport; mkdir -p "$d"; cd "$d"
  $cpu "$1" </dev/null >out 2>&1; status=$?
  check "sysreport exits 0" $status
  has out "No SSE, No SSE2, No SSE3"; check "sysreport: features line without SSE" $?
  has out "Has MMX"; check "sysreport: MMX found" $?
}

run_whetstone32() {
  d=$work/whetstone32; mkdir -p "$d"; cd "$d"
  $cpu "$1" </dev/null >out 2>&1; status=$?
  [ $status -eq 2 ]; check "whetstone32 exits 2 without SSE (was $status)" $?
  has Whets.txt " Cannot run SSE Instructions Not Available"; check "whetstone32: short block" $?
  has Whets.txt "End of Test"; check "whetstone32: block ends" $?
  ! has Whets.txt "MWIPS"; check "whetstone32: nothing measured" $?
}

run_addspeed32() {
  d=$work/addspeed32; mkdir -p "$d"; cd "$d"
  env -u DISPLAY $cpu "$1" A </dev/null >out 2>err; status=$?
  check "addspeed32 A exits 0 (was $status)" $status
  [ -s DUZIdid.txt ]; check "addspeed32: DUZIdid.txt written" $?
  has DUZIdid.txt "Float"; check "addspeed32: Float labels" $?
  # Every floating-point row holds a rate (no zero figures).
  awk '/Float/ { rows++; for (i = 1; i <= NF; i++) if ($i == "0") zero++ }
       END { exit !(rows > 0 && zero == 0) }' DUZIdid.txt
  check "addspeed32: every Float row filled" $?
  ! has DUZIdid.txt "bit SSE"; check "addspeed32: no SSE rows" $?
}

run_strider32() {
  d=$work/strider32; mkdir -p "$d"; cd "$d"
  env -u DISPLAY $cpu "$1" A S 1 T 1 M 1 P 1 D </dev/null >out 2>err; status=$?
  check "strider32 A exits 0 (was $status)" $status
  [ -s Strider.txt ]; check "strider32: Strider.txt written" $?
  # Rows of figures: the last column (128bSSE2) is 0.
  awk '$1 ~ /^[0-9]+$/ && NF >= 8 { rows++; if ($NF != "0") bad++ }
       END { exit !(rows > 0 && bad == 0) }' Strider.txt
  check "strider32: 128bSSE2 column 0" $?
}

run_hopscan32() {
  d=$work/hopscan32; mkdir -p "$d"; cd "$d"
  env -u DISPLAY $cpu "$1" A </dev/null >out 2>err &
  pid=$!
  # Wait for the first measurement in the progress log, then Ctrl-C (while
  # the run is still single-threaded: qemu's user mode may abort when a
  # signal meets several guest threads).
  i=0
  while [ $i -lt 1200 ] && ! grep -q "Ser RD" err 2>/dev/null; do
    sleep 0.1; i=$((i + 1))
  done
  has err "Ser RD"; check "hopscan32: first measurement reached" $?
  kill -INT $pid 2>/dev/null
  wait $pid; status=$?
  [ $status -ne 0 ]; check "hopscan32: cancelled run exits non-zero (was $status)" $?
  has Hoplog.txt " Serial RD "; check "hopscan32: Hoplog.txt has the measured row" $?
}

for arg in "$@"; do
  name=${arg%%=*}
  path=${arg#*=}
  "run_$name" "$path"
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]

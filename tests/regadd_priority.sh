#!/bin/sh
# Runs the register-add priority test as an ordinary user.  Linux lets an
# unprivileged thread raise its nice value but never lower it, while root
# may do both, so only an unprivileged run shows that the six- and
# eight-thread scenarios really bring their workers back to normal.
# Usage: regadd_priority.sh TEST_BINARY
# Exit status 77 (skipped) only when no unprivileged run is possible here.
set -u
. "$(dirname "$0")/lib.sh"
binary=$1
filter=RegaddProgram.EveryScenarioRunsItsWorkersAtItsPriority
test_scratch regadd-priority

if [ "$(id -u)" -ne 0 ]; then
  user=$(id -u)
  run_as() { "$@"; }
else
  # root: the test runs as nobody (65534) in a folder that user owns.
  user=65534
  chown 65534:65534 "$dir"
  if command -v setpriv >/dev/null 2>&1; then
    run_as() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  elif command -v runuser >/dev/null 2>&1; then
    run_as() { runuser -u nobody -- "$@"; }
  else
    echo "SKIPPED: neither setpriv nor runuser is installed; cannot run as an ordinary user"
    exit 77
  fi
  if ! run_as sh -c 'test "$(id -u)" = 65534 && test -x "$1"' sh "$binary" 2>/dev/null; then
    echo "SKIPPED: user 65534 cannot be entered here or cannot execute $binary"
    echo "         (a folder on its path is closed to other users)"
    exit 77
  fi
fi

out=$dir/output.txt
status=0
(cd "$dir" && run_as "$binary" --gtest_filter="$filter") >"$out" 2>&1 || status=$?
cat "$out"
if [ "$status" -ne 0 ]; then
  echo "FAILED: the priority test failed as uid $user"
  exit 1
fi
# Never a silent pass: the test must have run, as the unprivileged user.
if ! grep -q "running as uid $user\$" "$out" || ! grep -q '^\[  PASSED  \] 1 test' "$out"; then
  echo "FAILED: the priority test did not run as uid $user"
  exit 1
fi
echo "priority test passed as uid $user"

# What the shell tests share, sourced first (POSIX sh): a scratch folder
# removed on exit, fail for a check that did not hold, and the ending.
#   . "$(dirname "$0")/lib.sh"

# test_scratch NAME: dir becomes a fresh folder $TMPDIR/NAME-XXXXXX (/tmp
# by default), removed when the test exits.
test_scratch() {
  dir=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX") || exit 1
  trap 'rm -rf "$dir"' EXIT
}

# fail MESSAGE: names a check that did not hold; the test goes on, and
# test_end exits 1.
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# test_end MESSAGE: exit status 1 when a check failed, else MESSAGE and 0.
test_end() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1"
  exit 0
}

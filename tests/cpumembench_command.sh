#!/bin/bash
# The suite command's own words: its bash completion offers exactly the
# commands and options its --help names; --help answers 0 after any
# command; a mistyped command is a usage error with a suggestion.
# Usage: cpumembench_command.sh COMMAND COMPLETION_SCRIPT
set -u
command=$1
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# shellcheck disable=SC1090
. "$2"
complete_words() {
  COMP_WORDS=(cpumembench "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _cpumembench 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

help=$("$command" --help) || fail "--help exits $?"
# The usage lines without their descriptions (after two blanks): each
# one's command, or the options it shows.
want=$(printf '%s\n' "$help" | sed -n 's/^\(usage:\)\{0,1\} *cpumembench \(.*\)/\2/p' | sed 's/  .*//' |
       tr '|' ' ' | awk '{ for (i = 1; i <= NF; i++) if ($i !~ /^\[/) print $i }' | sort -u)
[ "$(printf '%s\n' "$want" | wc -l)" -ge 4 ] || fail "could not read the commands from --help: $help"
got=$(complete_words "")
[ "$got" = "$want" ] || fail "the first word offers $(echo $got), --help names $(echo $want)"
[ "$(complete_words run --)" = "--help" ] || fail "run -- does not offer --help"

for cmd in run quick report; do
  "$command" "$cmd" --help >/dev/null || fail "$cmd --help exits $?"
done
err=$("$command" rnu 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "rnu: exit status $status, expected 2"
printf '%s\n' "$err" | grep -q "unknown command 'rnu' (did you mean 'run' or 'report'?)" || fail "rnu: $err"
"$command" run a b >/dev/null 2>&1
[ $? -eq 2 ] || fail "run with two folders is not a usage error"

[ "$failures" -eq 0 ] || exit 1
echo "cpumembench: its completion and --help agree"

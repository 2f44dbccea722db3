#!/bin/bash
# The suite command's own words: its bash completion offers exactly the
# commands and options its --help names; --help answers 0 after any
# command; a mistyped command is a usage error with a suggestion.
# Usage: cpumembench_command.sh COMMAND COMPLETION_SCRIPT
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/complete.bash"
command=$1
# shellcheck disable=SC1090
. "$2"
complete_words() { complete_with _cpumembench cpumembench "$@"; }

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

test_end "cpumembench: its completion and --help agree"

#!/bin/bash
# The bash completion of benchlog against benchlog's own --help: every
# command the help names is offered at the first word, no command the help
# lacks is, and each command offers every option its usage lines show.
# Usage: completion.sh COMPLETION_SCRIPT BENCHLOG
set -u
script=$1
benchlog=$2
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# shellcheck disable=SC1090
. "$script"
# complete_words WORD...: what the completion offers after these words.
complete_words() {
  COMP_WORDS=(benchlog "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _benchlog 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

help=$({ "$benchlog" --help; "$benchlog" serve --help; } 2>&1)
# Each usage line without its description (after two blanks): the command
# (serve|token|upload names three) and the options it shows.
usage=$(printf '%s\n' "$help" | sed -n 's/^\(usage:\)\{0,1\} *benchlog \([a-z|]*\)\(.*\)$/\2\3/p' |
        sed 's/   .*//')
commands=$(printf '%s\n' "$usage" | awk '{ n = split($1, c, "|"); for (i = 1; i <= n; i++) print c[i] }' | sort -u)
[ "$(printf '%s\n' "$commands" | wc -l)" -ge 10 ] || fail "could not read the commands from benchlog --help:
$help"

offered=$(complete_words "" | grep -v '^--')
if [ "$offered" != "$commands" ]; then
  fail "the first word offers (<) what --help does not name, or lacks what it names (>):"
  diff <(printf '%s\n' "$offered") <(printf '%s\n' "$commands")
fi
for cmd in $commands; do
  want=$(printf '%s\n' "$usage" | awk -v c="$cmd" '
    { n = split($1, names, "|"); for (i = 1; i <= n; i++) if (names[i] == c) { print; next } }' |
    grep -o -- '-\{1,2\}[a-z][a-z-]*' | sort -u)
  [ -n "$want" ] || continue
  got=$(complete_words "$cmd" -)
  missing=$(comm -23 <(printf '%s\n' "$want") <(printf '%s\n' "$got"))
  [ -z "$missing" ] || fail "benchlog $cmd: the completion lacks $(echo $missing)"
done
[ "$(complete_words token "")" = "$(printf 'add\nlist\nrevoke')" ] || fail "token: add, list and revoke are not offered"

[ "$failures" -eq 0 ] || exit 1
echo "completion: every command and option of benchlog --help is offered"

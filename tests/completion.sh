#!/bin/bash
# The bash completion of benchlog against benchlog's own --help and what
# its commands accept: every command the help names is offered at the first
# word, no command the help lacks is, each command offers every option its
# usage lines show, and each offers exactly the options it accepts.
# Usage: completion.sh COMPLETION_SCRIPT BENCHLOG
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/complete.bash"
script=$1
benchlog=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# shellcheck disable=SC1090
. "$script"
complete_words() { complete_with _benchlog benchlog "$@"; }

help=$({ "$benchlog" --help; "$benchlog" serve --help; } 2>&1)
# Each usage line without its description (after two blanks): the command
# (serve|token|upload|fleet-status names four) and the options it shows.
usage=$(printf '%s\n' "$help" | sed -n 's/^\(usage:\)\{0,1\} *benchlog \([a-z|-]*\)\(.*\)$/\2\3/p' |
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
    { n = split($1, names, "|"); for (i = 1; i <= n; i++) if (names[i] == c) { $1 = ""; print; next } }' |
    grep -o -- '-\{1,2\}[a-z][a-z-]*' | sort -u)
  [ -n "$want" ] || continue
  got=$(complete_words "$cmd" -)
  missing=$(comm -23 <(printf '%s\n' "$want") <(printf '%s\n' "$got"))
  [ -z "$missing" ] || fail "benchlog $cmd: the completion lacks $(echo $missing)"
done
[ "$(complete_words token "")" = "$(printf 'add\nlist\nrevoke')" ] || fail "token: add, list and revoke are not offered"

# Exactly what each command accepts.  The results commands are asked:
# every option any help text or the completion names is given to the
# command (with a value after it, in an empty folder), and it is accepted
# unless the command calls it unknown.  The service's commands are read
# from their usage lines (with the lines that continue them), since
# starting them would start a server.
test_scratch completion
candidates=$( { printf '%s\n' "$help"; for cmd in $commands; do "$benchlog" "$cmd" --help 2>/dev/null; done;
               for cmd in $commands; do _benchlog_options "$cmd" | tr ' ' '\n'; done; } |
             grep -oE -- '(^|[^a-z-])--?[a-z][a-z-]*' | sed 's/^[^-]*//' |
             grep -v -x -e --help -e --version -e -h | sort -u)
results_commands="json csv plot html compare changes summary report files"
accepts() {  # accepts CMD: the candidates CMD does not call unknown, into $dir/CMD.accepted
  local cmd=$1 o err
  mkdir -p "$dir/$cmd"
  for o in $candidates; do
    if [ "$cmd" = files ]; then err=$(cd "$dir/$cmd" && "$benchlog" files "$o" 2>&1 >/dev/null)
    else err=$(cd "$dir/$cmd" && timeout 10 "$benchlog" "$cmd" "$o" 1 2>&1 >/dev/null); fi
    case "$err" in *"unknown option $o"*|*"takes no arguments"*) ;; *) echo "$o" ;; esac
  done | sort -u > "$dir/$cmd.accepted"
}
for cmd in $results_commands; do accepts "$cmd" & done
wait
for cmd in $results_commands; do
  accepted=$(cat "$dir/$cmd.accepted")
  offered=$(complete_words "$cmd" - | grep -v -x -e --help -e --version)
  [ "$offered" = "$accepted" ] || fail "benchlog $cmd offers '$(echo $offered)' but accepts '$(echo $accepted)'"
done
serve_usage=$("$benchlog" serve --help 2>&1 | awk '
  /^(usage:)? *benchlog [a-z]/ { line = $0; sub(/^(usage:)? *benchlog /, "", line); split(line, w, " "); cmd = w[1]; print cmd " " line; next }
  /^ +\[/ && cmd != "" { l = $0; sub(/^ +/, "", l); print cmd " " l; next }
  { cmd = "" }')
for cmd in serve token upload; do
  want=$(printf '%s\n' "$serve_usage" | awk -v c="$cmd" '$1 == c' | sed 's/   .*//' |
         grep -o -- '--[a-z][a-z-]*' | grep -v -x -e --help | sort -u)
  offered=$(complete_words "$cmd" - | grep -v -x -e --help -e --version)
  [ "$offered" = "$want" ] || fail "benchlog $cmd offers '$(echo $offered)', its usage shows '$(echo $want)'"
done

test_end "completion: benchlog offers every command of its --help and what each command accepts"

#!/bin/sh
# tools/contention-of: the command's exit status is passed on, one line of
# figures is appended per run, and the command's CPU time (with that of the
# processes it waited for) is what the line reports as the command's own.
# Usage: contention_of.sh CONTENTION_OF
set -u
. "$(dirname "$0")/lib.sh"
tool=$1
test_scratch contention-of
line_re='^(quiet|marked \((others|steal|clock)(,(others|steal|clock))*\)|too short to judge): [0-9.]+ s, the command [0-9.]+ processor s; others used [0-9.]+ of [0-9]+ free processors, steal [0-9.]+ %, clock [0-9]+ to [0-9]+ MHz$'

# Usage errors: no command, a processor count that is not a whole number.
for args in "" "$dir/f" "$dir/f 1" "$dir/f x true" "$dir/f 0 true"; do
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>"$dir/err" && fail "'$args' was accepted"
  grep -q '^usage: contention-of FILE USED COMMAND' "$dir/err" || fail "'$args': no usage line"
done
[ -e "$dir/f" ] && fail "a usage error wrote the file"

# The status, and one line per run appended.
"$tool" "$dir/log" 1 sh -c 'exit 3'
[ $? -eq 3 ] || fail "exit status 3 not passed on"
"$tool" "$dir/log" 2 true || fail "true failed"
[ "$(wc -l <"$dir/log")" -eq 2 ] || fail "expected 2 lines, got: $(cat "$dir/log")"
grep -Evq "$line_re" "$dir/log" && fail "unexpected line: $(grep -Ev "$line_re" "$dir/log")"
"$tool" "$dir/log" 1 "$dir/no-such-command" 2>"$dir/err"
[ $? -eq 127 ] || fail "a command that cannot start: not 127"
grep -q "Cannot run $dir/no-such-command" "$dir/err" || fail "no message naming the command"

# The command's CPU time: two busy children of a shell, which writes its own
# user, system and waited-for children's time (ticks) as it ends.
"$tool" "$dir/cpu" 2 sh -c '
  awk "BEGIN { for (i = 0; i < 2e7; i++) s += i }" & awk "BEGIN { for (i = 0; i < 2e7; i++) s += i }" & wait
  sed "s/.*) //" /proc/$$/stat | cut -d" " -f12-15 >"$0"' "$dir/ticks"
reported=$(sed -n 's/.*, the command \([0-9.]*\) processor s;.*/\1/p' "$dir/cpu")
awk -v r="$reported" -v hz="$(getconf CLK_TCK)" '{ t = ($1 + $2 + $3 + $4) / hz }
  END { if (!(t > 0.05 && r >= t - 0.02 && r <= t * 1.1 + 0.05)) { print "shell says " t " s, the line " r " s"; exit 1 } }' \
  "$dir/ticks" || fail "the command's CPU time"

test_end "contention-of: all checks passed"

#!/bin/bash
# The programs' generated bash completion against each program's own
# --help: the option letters its usage lists, the numbers within the bounds
# it states ("1 to 8"), nothing after a free number, and its long options;
# and the generated suite-programs.sh beside BIN_DIR (the shell tools'
# settings check): the same letters, each with the kind of value it takes.
# Usage: completion_programs.sh COMPLETION_SCRIPT BIN_DIR
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/complete.bash"
script=$1
bin=$2
# shellcheck disable=SC1090
. "$script"
# complete_words PROGRAM WORD...: what the completion offers after these words.
complete_words() { complete_with _cpumembench_program "$@"; }
lines() { printf '%s\n' "$@" | sed '/^$/d' | sort -u; }

# shellcheck disable=SC1091
. "$bin/../share/cpumembench/suite-programs.sh"
commands=$(complete -p | sed -n 's/^complete -F _cpumembench_program //p')
[ -n "$commands" ] || fail "the script registers no program"
checked=0
for cmd in $commands; do
  [ -x "$bin/$cmd" ] || continue
  checked=$((checked + 1))
  help=$("$bin/$cmd" --help 2>&1) || fail "$cmd --help exits $?"
  # "  S n      number of buffer sizes, 1 to 8 (default 8)": letter, value, text.
  usage=$(printf '%s\n' "$help" | grep -E '^  [A-Z]( |$)')
  letters=$(printf '%s\n' "$usage" | cut -c3)
  got=$(complete_words "$cmd" "" | grep -v '^-')
  [ "$got" = "$(lines $letters)" ] || fail "$cmd offers '$(echo $got)', its --help lists '$(echo $letters)'"
  got=$(complete_words "$cmd" "-")
  want=$(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u)
  [ "$got" = "$want" ] || fail "$cmd offers '$(echo $got)' after -, its --help names '$(echo $want)'"
  words=""
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    letter=${line:2:1}
    value=$(echo "${line:3:8}" | tr -d ' ')
    case $value in '') kind="" ;; name) kind="=" ;; *) kind="#" ;; esac
    words="$words $letter$kind"
    got=$(complete_words "$cmd" "$letter" "")
    if [ -z "$value" ]; then
      continue
    elif [ "$value" = name ]; then
      # a file name: the files of the folder the test runs in
      [ -n "$got" ] || fail "$cmd $letter offers no file name"
    elif bounds=$(printf '%s\n' "$line" | grep -o '[0-9]\+ to [0-9]\+'); then
      want=$(seq ${bounds% to *} ${bounds#* to } | sort -u)
      [ "$got" = "$want" ] || fail "$cmd $letter offers '$(echo $got)', its --help says $bounds"
      [ "$(complete_words "$cmd" "${letter,,}" "")" = "$want" ] || fail "$cmd ${letter,,} (lower case) differs"
    else
      [ -z "$got" ] || fail "$cmd $letter offers '$(echo $got)' for a free number"
    fi
  done <<< "$usage"
  eval "shell_words=\${suite_options_$cmd-unset}"
  [ "$shell_words" = "${words# }" ] || fail "suite-programs.sh gives $cmd '$shell_words', its --help '${words# }'"
  [[ " $suite_programs " == *" $cmd "* ]] || fail "suite-programs.sh does not list $cmd"
done
[ "$checked" -ge 3 ] || fail "only $checked of the programs ($commands) are in $bin"
test_end "completion: $checked programs offer what their --help lists"

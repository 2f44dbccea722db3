# bash completion for cpumembench: its commands, then a results folder.
# The list follows cpumembench --help (tests/cpumembench_command.sh
# compares them).
_cpumembench() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "run quick report --help --version" -- "$cur"))
  elif [ "$COMP_CWORD" -eq 2 ] && [ "${COMP_WORDS[1]#-}" = "${COMP_WORDS[1]}" ]; then
    COMPREPLY=($(compgen -d -- "$cur"))
    [ "${cur#-}" != "$cur" ] && COMPREPLY=($(compgen -W "--help" -- "$cur"))
  else
    COMPREPLY=()
  fi
}
complete -F _cpumembench cpumembench

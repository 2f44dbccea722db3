# bash completion for the benchmark programs: their option letters (upper
# case, or lower case when the word is begun in lower case), the values of
# S and T, and file names after L.
_cpumembench_program() {
  local cur prev program letters
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  program=${1##*/}
  case "$program" in
    hopscan32|hopscan64) letters="A D" ;;
    strider32|strider64) letters="A D L M P S T" ;;
    addspeed32|addspeed64) letters="A L" ;;
    *) letters="" ;;
  esac
  if [ -n "$letters" ] && [ "$COMP_CWORD" -gt 1 ]; then
    case "$prev" in
      [Ll]) compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
      [Ss]) COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8" -- "$cur")); return ;;
      [Tt]) COMPREPLY=($(compgen -W "1 2 3 4 5" -- "$cur")); return ;;
      [MmPp]) COMPREPLY=(); return ;;
    esac
  fi
  case "$cur" in
    -*) COMPREPLY=($(compgen -W "--help --version" -- "$cur")) ;;
    [a-z]*) COMPREPLY=($(compgen -W "$(echo "$letters" | tr 'A-Z' 'a-z')" -- "$cur")) ;;
    *) COMPREPLY=($(compgen -W "$letters" -- "$cur")) ;;
  esac
}
complete -F _cpumembench_program hopscan32 hopscan64 strider32 strider64 \
  addspeed32 addspeed64 whetstone32 whetstone64 sysreport

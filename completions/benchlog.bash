# bash completion for benchlog: subcommands, their options, results files
# and directories.
_benchlog() {
  local cur prev cmd i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "json csv plot html compare summary report files serve token upload --help --version" -- "$cur"))
    return
  fi
  cmd=${COMP_WORDS[1]}
  case "$prev" in
    -o|--output)
      COMPREPLY=($(compgen -d -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
    --caches)
      COMPREPLY=($(compgen -W "32K,1M,32M 48K,2M,32M" -- "$cur"))
      return ;;
  esac
  if [[ "$cur" == -* ]]; then
    case "$cmd" in
      plot) COMPREPLY=($(compgen -W "-o --output --caches" -- "$cur")) ;;
      report) COMPREPLY=($(compgen -W "--caches" -- "$cur")) ;;
      compare) COMPREPLY=($(compgen -W "--csv" -- "$cur")) ;;
    esac
    return
  fi
  compopt -o filenames 2>/dev/null
  case "$cmd" in
    report)
      COMPREPLY=($(compgen -d -- "$cur")) ;;
    json|csv|plot|compare|summary)
      # Directories, and the files that hold results (the programs' names
      # in any case, since option L upper-cases them, and any .txt file).
      local IFS=$'\n'
      COMPREPLY=($(compgen -d -- "$cur"))
      COMPREPLY+=($(compgen -f -X '!*.[tT][xX][tT]' -- "$cur"))
      ;;
  esac
}
complete -F _benchlog benchlog

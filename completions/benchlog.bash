# bash completion for benchlog: commands, each command's options and their
# values, results files and directories.  The lists follow benchlog --help
# and benchlog serve --help, and what each command accepts
# (tests/completion.sh compares them).
_benchlog_commands="json csv plot html compare changes summary report files serve token upload fleet-status"
_benchlog_options() {
  case "$1" in
    json|csv|summary) echo "--busy-at" ;;
    plot) echo "-o --output --caches --busy-at" ;;
    html) echo "-o --output --caches --busy-at --since --until" ;;
    report) echo "--caches --busy-at --since --until" ;;
    compare) echo "--csv --alpha --outlier --quiet-only --busy-at --since --until" ;;
    changes) echo "--json --with-busy --alpha --min-segment --window --min-figures" ;;
    serve) echo "--db --listen --read-token --alert-command --alert-url --no-changes --db-timeout --trusted-proxy --memory --send-timeout --send-rate" ;;
    token) echo "--db --read --upload" ;;
    upload) echo "--token-file --host --run-status" ;;
    fleet-status) echo "--inventory --since --token-file" ;;
    files) echo "--all" ;;
  esac
}
_benchlog() {
  local cur prev cmd
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$_benchlog_commands --help --version" -- "$cur"))
    return
  fi
  cmd=${COMP_WORDS[1]}
  case "$prev" in
    -o|--output)
      if [ "$cmd" = html ]; then COMPREPLY=($(compgen -f -- "$cur")); else COMPREPLY=($(compgen -d -- "$cur")); fi
      compopt -o filenames 2>/dev/null
      return ;;
    --db|--token-file|--inventory)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return ;;
    --caches)
      COMPREPLY=($(compgen -W "32K,1M,32M 48K,2M,32M" -- "$cur"))
      return ;;
    --since|--until)
      COMPREPLY=()  # a date: 2026-11-26 or 2026-11-26T08:00
      return ;;
    --alpha) COMPREPLY=($(compgen -W "0.05 0.01" -- "$cur")); return ;;
    --outlier) COMPREPLY=($(compgen -W "10 20" -- "$cur")); return ;;
    --busy-at) COMPREPLY=($(compgen -W "0.25,0.02,0.15" -- "$cur")); return ;;
    --listen) COMPREPLY=($(compgen -W "127.0.0.1:8080" -- "$cur")); return ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$(_benchlog_options "$cmd")" -- "$cur"))
    return
  fi
  case "$cmd" in
    token)
      [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "add list revoke" -- "$cur"))
      return ;;
    serve|files) return ;;
    upload)
      # the URL first, then results files and directories
      [ "$COMP_CWORD" -eq 2 ] && return ;;
    fleet-status) return ;;
  esac
  compopt -o filenames 2>/dev/null
  case "$cmd" in
    report)
      COMPREPLY=($(compgen -d -- "$cur")) ;;
    json|csv|plot|html|compare|changes|summary|upload)
      # Directories, and the files that hold results (the programs' names
      # in any case, since option L upper-cases them, and any .txt file).
      local IFS=$'\n'
      COMPREPLY=($(compgen -d -- "$cur"))
      COMPREPLY+=($(compgen -f -X '!*.[tT][xX][tT]' -- "$cur"))
      ;;
  esac
}
complete -F _benchlog benchlog

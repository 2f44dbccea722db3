# What the completion tests share (bash, sourced after the completion
# script they test).

# complete_with FUNCTION COMMAND WORD...: what the completion FUNCTION
# offers for COMMAND with these words after it (the last one being
# completed), one a line, sorted, without repeats.
complete_with() {
  local function=$1 command=$2
  shift 2
  COMP_WORDS=("$command" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  "$function" "$command" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u
}

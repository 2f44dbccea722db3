# What the shell tools share (sourced, POSIX sh): the suite's program list,
# the choice of programs from PROGRAMS, running one program so that a TERM
# reaches it, and the build folder the Makefile uses.

# suite_load BIN_DIR: sets suite_programs (the suite's commands in the order
# it runs them), suite_options_<program> (suite_option_words) and
# suite_seconds_<program> (suite_builtin_seconds) from suite-programs.sh,
# which the build writes from the programs' descriptions into
# share/cpumembench/ beside BIN_DIR: in the build tree, where the suite is
# installed and in a fleet host's folder alike.  Calls fail_usage when it
# is not there.
suite_load() {
  suite_facts=$1/../share/cpumembench/suite-programs.sh
  [ -r "$suite_facts" ] || fail_usage "$suite_facts is missing: $1 is not the bin folder of a built or installed suite"
  # shellcheck disable=SC1090
  . "$suite_facts"
}

# suite_pick_programs BIN_DIR: suite_load BIN_DIR, then sets suite_picked to
# the programs to run, in order: those named in PROGRAMS (each must belong
# to the suite and be built in BIN_DIR), else every program of the suite
# built there.  Calls fail_usage MESSAGE (the caller's) when a name or the
# choice is wrong.
suite_pick_programs() {
  suite_load "$1"
  suite_picked=""
  if [ -n "${PROGRAMS:-}" ]; then
    set -f
    for p in $PROGRAMS; do
      case " $suite_programs " in
        *" $p "*) ;;
        *) set +f; fail_usage "unknown program '$p' in PROGRAMS (the suite: $suite_programs)" ;;
      esac
      [ -x "$1/$p" ] || { set +f; fail_usage "$p is not built in $1"; }
      suite_picked="$suite_picked $p"
    done
    set +f
  else
    for p in $suite_programs; do
      [ -x "$1/$p" ] && suite_picked="$suite_picked $p"
    done
  fi
  suite_picked=${suite_picked# }
  [ -n "$suite_picked" ] || fail_usage "no program of the suite is built in $1"
}

# suite_run [-C DIR] PROGRAM [ARG...]: the one way the tools run a
# program (run-suite, and so the fleet's hosts; make bench).  Runs PROGRAM
# with standard input from /dev/null and waits for it; with -C, in DIR made
# afresh (emptied first), without a display, its output in DIR/console.txt.
# Sets suite_status to its exit status, suite_seconds to its run time in
# whole seconds and suite_elapsed in tenths ("12.3").  The first call makes
# INT and TERM stop the tool's work: suite_signal becomes 130 or 143 (the
# caller decides what stops).  A TERM is sent to this shell alone (make
# passes it to its recipe), so it is passed on to the program; an INT comes
# from the terminal or from whoever stops the process group, so the
# program has it already.  The program installs its own handlers (it keeps
# its partial results on a signal).  Safe under set -e.
suite_signal=""
suite_child=""
suite_run() {
  suite_in=""
  if [ "$1" = -C ]; then
    suite_in=$2
    shift 2
    rm -rf "$suite_in" && mkdir -p "$suite_in" || { suite_status=1; suite_seconds=0; suite_elapsed=0.0; return 0; }
  fi
  if [ -z "${suite_trapped:-}" ]; then
    suite_trapped=1
    trap 'suite_signal=130' INT
    trap 'suite_signal=143; [ -z "$suite_child" ] || kill -TERM "$suite_child" 2>/dev/null' TERM
  fi
  suite_started=$(date +%s.%N)
  if [ -n "$suite_in" ]; then
    (cd "$suite_in" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$@" </dev/null >console.txt 2>&1) &
  else
    "$@" </dev/null &
  fi
  suite_child=$!
  [ "$suite_signal" = 143 ] && kill -TERM "$suite_child" 2>/dev/null
  # wait returns early when a trapped signal comes; wait again until the
  # program itself has ended.
  while :; do
    suite_status=0
    wait "$suite_child" || suite_status=$?
    [ "$suite_status" -gt 128 ] && kill -0 "$suite_child" 2>/dev/null && continue
    break
  done
  suite_child=""
  suite_elapsed=$(awk -v a="$suite_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  suite_seconds=${suite_elapsed%.*}
}

# suite_build_dir SOURCE_DIR [BITS]: prints the folder the Makefile builds
# into for BITS (default: the Makefile's default word sizes).
suite_build_dir() {
  (unset MAKEFLAGS MAKELEVEL MFLAGS
   make -s --no-print-directory -C "$1" ${2:+BITS="$2"} build-dir)
}

# The quick selection (make quick, cpumembench quick): a first answer in
# about a minute, not the full suite.  Programs, and the options each runs
# with unless OPTIONS_<program> says otherwise.
suite_quick_programs="sysreport addspeed64 strider64"
suite_quick_options_strider64="S 8 T 2 M 10 P 3"

# suite_option_words PROGRAM: the option letters PROGRAM takes, A (run at
# start-up, then exit) among them ("L=" takes any value word, "S#" a whole
# number); empty for the console programs, which take none.  After
# suite_load; PROGRAM is one of suite_programs.
suite_option_words() {
  eval "echo \"\${suite_options_$1-}\""
}

# suite_check_options PROGRAM WORDS: fail_usage when WORDS holds a word
# PROGRAM would not read as an option (the program itself names a value
# it clamps).  Words are split at blanks and commas, any case, as the
# programs read them; only the first 13 words (A included) are read.
suite_check_options() {
  sco_known=$(suite_option_words "$1")
  [ -n "$sco_known" ] || fail_usage "OPTIONS_$1: $1 takes no options"
  sco_want=""
  sco_count=1
  set -f
  # shellcheck disable=SC2046
  set -- "$1" $(printf '%s' "$2" | tr ',' ' ')
  set +f
  sco_program=$1
  shift
  for sco_word in "$@"; do
    sco_count=$((sco_count + 1))
    [ "$sco_count" -le 13 ] || fail_usage "OPTIONS_$sco_program: only the first 13 words (A included) are read; '$sco_word' would be ignored"
    if [ -n "$sco_want" ]; then
      if [ "$sco_want" = "#" ]; then
        case $sco_word in
          ''|*[!0-9]*) fail_usage "OPTIONS_$sco_program: $sco_letter needs a whole number, not '$sco_word'" ;;
        esac
      fi
      sco_want=""
      continue
    fi
    sco_letter=$(printf '%s' "$sco_word" | tr '[:lower:]' '[:upper:]')
    case " $sco_known " in
      *" $sco_letter "*) ;;
      *" $sco_letter= "*) sco_want="=" ;;
      *" $sco_letter# "*) sco_want="#" ;;
      *) fail_usage "OPTIONS_$sco_program: '$sco_word' is not an option of $sco_program (its options: $(echo "$sco_known" | sed 's/=/ name/g; s/#/ n/g'))" ;;
    esac
  done
  [ -z "$sco_want" ] || fail_usage "OPTIONS_$sco_program: $sco_letter needs a value after it"
}

# suite_check_settings BIN_DIR: checks every setting of a run before
# anything starts, calling fail_usage with the first that cannot be used;
# sets suite_picked (suite_pick_programs) and suite_repeat.
suite_check_settings() {
  suite_pick_programs "$1"
  suite_repeat=${REPEAT:-1}
  case "$suite_repeat" in
    ''|*[!0-9]*|0*) fail_usage "REPEAT must be a whole number from 1, not '$suite_repeat'" ;;
  esac
  case "${SUITE_PIN-}" in
    ''|none) ;;
    cores|spread) ;;
    *) fail_usage "SUITE_PIN=${SUITE_PIN} is not known (use none, cores or spread)" ;;
  esac
  case "${WINDOWS-}" in
    ''|0|1) ;;
    *) fail_usage "WINDOWS must be 1 (windows open) or 0, not '$WINDOWS'" ;;
  esac
  # OPTIONS_<name>: the name must be a program of the suite, and the words
  # its options.
  for scs_var in $(env | sed -n 's/^\(OPTIONS_[A-Za-z0-9_]*\)=.*/\1/p'); do
    scs_p=${scs_var#OPTIONS_}
    case " $suite_programs " in
      *" $scs_p "*) ;;
      *) fail_usage "$scs_var names no program of the suite ($suite_programs)" ;;
    esac
    eval "scs_words=\${$scs_var}"
    [ -z "$scs_words" ] || suite_check_options "$scs_p" "$scs_words"
  done
}

# suite_check_pin_cpus: on the machine that runs the programs, fail_usage
# when SUITE_PIN asks for more CPUs than the run may use.  Every program
# but sysreport pins its 8 measuring threads one a CPU (spread: every other
# CPU) of those, as the programs check at start (platform/threads.cpp).
suite_check_pin_cpus() {
  case "${SUITE_PIN-}" in cores) scp_step=1 ;; spread) scp_step=2 ;; *) return 0 ;; esac
  [ "$suite_picked" = sysreport ] && return 0
  scp_usable=$(nproc 2>/dev/null || echo 0)
  if [ $(((scp_usable + scp_step - 1) / scp_step)) -lt 8 ]; then
    fail_usage "SUITE_PIN=$SUITE_PIN needs $((7 * scp_step + 1)) CPUs for 8 threads, this run may use $scp_usable"
  fi
}

# suite_builtin_seconds PROGRAM OPTIONS: the stated estimate of one run in
# seconds, measured on a quiet 15-processor machine (Debian 12), for the
# default options (from the descriptions, suite_load) and the quick
# selection's; empty when none applies.
suite_builtin_seconds() {
  case "$1|$2" in
    "strider64|$suite_quick_options_strider64") echo 15 ;;
    *"|") eval "echo \"\${suite_seconds_$1-}\"" ;;
  esac
}

# suite_estimate TIMES_FILE HOST PROGRAM OPTIONS: sets suite_est_seconds
# and suite_est_source: the median of this host's last three completed
# runs of PROGRAM with OPTIONS in TIMES_FILE ("measured"), else the stated
# estimate ("stated"), else "" and "none".
suite_estimate() {
  suite_est_seconds=""
  if [ -r "$1" ]; then
    suite_est_seconds=$(awk -F '\t' -v h="$2" -v p="$3" -v o="$4" '
      $1 == h && $2 == p && $3 == o && $4 ~ /^[0-9]+$/ { n++; t[n] = $4 }
      END {
        if (!n) exit
        k = 0
        for (i = (n > 3 ? n - 2 : 1); i <= n; i++) last[++k] = t[i] + 0
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (last[j] < last[i]) { x = last[i]; last[i] = last[j]; last[j] = x }
        print last[int((k + 1) / 2)]
      }' "$1")
  fi
  if [ -n "$suite_est_seconds" ]; then
    suite_est_source=measured
    return
  fi
  suite_est_seconds=$(suite_builtin_seconds "$3" "$4")
  if [ -n "$suite_est_seconds" ]; then suite_est_source=stated; else suite_est_source=none; fi
}

# suite_minutes SECONDS: "under 1 min", "about 1 min", "about 25 min".
suite_minutes() {
  if [ "$1" -lt 45 ]; then echo "under 1 min"
  else echo "about $((($1 + 30) / 60)) min"
  fi
}

# suite_progress_line K N PROGRAM START_EPOCH EST_SECONDS SOURCE LEFT_SECONDS
# UNKNOWN: the line printed before each run, for example
#   [4/9] hopscan64: started 02:01; about 25 min (from this machine's last
#   runs); suite done about 02:40
# LEFT_SECONDS is the estimate of this run and every later one; UNKNOWN
# counts the runs among them without any estimate.
suite_progress_line() {
  spl_start=$(date -d "@$4" +%H:%M)
  case $6 in
    measured) spl_est="$(suite_minutes "$5") (from this machine's last runs)" ;;
    stated) spl_est="$(suite_minutes "$5") (stated estimate: no earlier run here)" ;;
    *) spl_est="time unknown (no earlier run here with these options)" ;;
  esac
  spl_done="suite done about $(date -d "@$(($4 + $7))" +%H:%M)"
  [ "$8" -gt 0 ] && spl_done="$spl_done or later"
  printf '[%d/%d] %s: started %s; %s; %s\n' "$1" "$2" "$3" "$spl_start" "$spl_est" "$spl_done"
}

# suite_clock SECONDS: "0:07", "25:24", "1:02:03".
suite_clock() {
  if [ "$1" -ge 3600 ]; then
    printf '%d:%02d:%02d' $(($1 / 3600)) $(($1 % 3600 / 60)) $(($1 % 60))
  else
    printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
  fi
}

# suite_json_awk: an awk function str(s) that gives s as a JSON string,
# every control character escaped; put it before an awk program (the
# values come in through ENVIRON, where no shell quoting can alter them).
suite_json_awk='
function str(s,   out, i, c, k) {
  if (ctl == "") for (i = 1; i < 32; i++) ctl = ctl sprintf("%c", i)
  out = ""
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "\\") out = out "\\\\"
    else if (c == "\"") out = out "\\\""
    else if (c == "\n") out = out "\\n"
    else if (c == "\t") out = out "\\t"
    else if (c == "\r") out = out "\\r"
    else if ((k = index(ctl, c)) > 0) out = out sprintf("\\u%04x", k)
    else out = out c
  }
  return "\"" out "\""
}
'

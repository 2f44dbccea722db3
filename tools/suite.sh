# What the shell tools share (sourced, POSIX sh): the suite's program list,
# the choice of programs from PROGRAMS, running one program so that a TERM
# reaches it, and the build folder the Makefile uses.

suite_programs="sysreport whetstone64 whetstone32 hopscan64 hopscan32 strider64 strider32 addspeed64 addspeed32"

# suite_pick_programs BIN_DIR: sets suite_picked to the programs to run, in
# order: those named in PROGRAMS (each must belong to the suite and be built
# in BIN_DIR), else every program of the suite built there.  Calls
# fail_usage MESSAGE (the caller's) when a name or the choice is wrong.
suite_pick_programs() {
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

# suite_run PROGRAM [ARG...]: runs PROGRAM with standard input from
# /dev/null and waits for it; sets suite_status to its exit status and
# suite_seconds to its run time in whole seconds.  The first call makes INT
# and TERM stop the tool's work: suite_signal becomes 130 or 143.  A TERM
# is sent to this shell alone (make passes it to its recipe), so it is
# passed on to the program; an INT comes from the terminal or from whoever
# stops the process group, so the program has it already.  The program
# installs its own handlers (it keeps its partial results on a signal).
suite_signal=""
suite_child=""
suite_run() {
  if [ -z "${suite_trapped:-}" ]; then
    suite_trapped=1
    trap 'suite_signal=130' INT
    trap 'suite_signal=143; [ -z "$suite_child" ] || kill -TERM "$suite_child" 2>/dev/null' TERM
  fi
  suite_started=$(date +%s)
  "$@" </dev/null &
  suite_child=$!
  [ "$suite_signal" = 143 ] && kill -TERM "$suite_child" 2>/dev/null
  # wait returns early when a trapped signal comes; wait again until the
  # program itself has ended.
  while :; do
    wait "$suite_child"
    suite_status=$?
    [ "$suite_status" -gt 128 ] && kill -0 "$suite_child" 2>/dev/null && continue
    break
  done
  suite_child=""
  suite_seconds=$(($(date +%s) - suite_started))
}

# suite_build_dir SOURCE_DIR [BITS]: prints the folder the Makefile builds
# into for BITS (default: the Makefile's default word sizes).
suite_build_dir() {
  (unset MAKEFLAGS MAKELEVEL MFLAGS
   make -s --no-print-directory -C "$1" ${2:+BITS="$2"} build-dir)
}

# make bench section: make fleet's own cost (sourced by tools/bench; alone:
# BENCH_SECTIONS=fleet tools/bench BIN_DIR).  The fleet test's hosts (an
# SSH daemon each on a loopback address, tests/fleet.sh) with FLEET_BENCH=1:
# one whole push run with short strider64 and sysreport runs, then the same
# hosts by pull to a results service on loopback.  Goals: 12 hosts pushed in
# at most 30 s; 200 hosts pushed at FORKS=50 in at most 60 s; by pull every
# one of 200 hosts reported within 30 s of the last run's end.  Root only
# (sshd switches users); FLEET_BENCH_HOSTS="12 200" sets the sizes.

bench_fleet() {
  echo "== make fleet on loopback SSH hosts"
  if [ "$(id -u)" -ne 0 ]; then
    echo "   skipped: the SSH test hosts need root"
    return
  fi
  for n in ${FLEET_BENCH_HOSTS:-12 200}; do
    forks=$((n + 1))
    [ "$n" -gt 50 ] && forks=50
    out=$scratch/fleet-$n.txt
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    FLEET_BENCH=1 FLEET_TEST_HOSTS=$n FLEET_TEST_FORKS=$forks sh "$root/tests/fleet.sh" "$root" "$bin" >"$out" 2>&1 ||
      { echo "   $n hosts: the run failed (see $out)"; failed=1; continue; }
    push=$(sed -n 's/^make fleet on [0-9]* hosts and one dead entry: \([0-9.]*\) s, controller \([0-9.]*\) s.*peak \([0-9]*\) MB.*/\1 \2 \3/p' "$out")
    pull=$(sed -n 's/^pull on [0-9]* hosts: every host reported; the last report \([0-9]*\) s after.*/\1/p' "$out")
    pull_setup=$(sed -n 's/^make fleet MODE=pull on [0-9]* hosts: returned after \([0-9.]*\) s, controller \([0-9.]*\) s.*/\1 s, controller \2 s/p' "$out")
    set -- $push
    if [ $# -ne 3 ] || [ -z "$pull" ]; then
      echo "   $n hosts: the fleet test printed no figures (see $out)"
      failed=1
      continue
    fi
    echo "   $n hosts at FORKS=$forks (load average before: $load): controller $2 s of processor time ($(awk -v c="$2" -v n="$n" 'BEGIN { printf "%.2f", c / n }') s a host), peak $3 MB ($(awk -v m="$3" -v n="$n" 'BEGIN { printf "%.1f", m / n }') MB a host)"
    echo "   $n hosts by pull: make fleet MODE=pull returned after $pull_setup"
    push_goal="<=30"
    [ "$n" -ge 200 ] && push_goal="<=60"
    bench_judge "$n hosts by push, seconds" "$push_goal" 1 "$1" || failed=1
    [ "$n" -ge 200 ] && { bench_judge "$n hosts by pull, seconds from the last run's end to its report" "<=30" 1 "$pull" || failed=1; }
  done
}

bench_fleet

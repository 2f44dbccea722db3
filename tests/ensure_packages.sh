#!/bin/sh
# tools/ensure-packages against stand-ins for apt-get, dpkg, dpkg-query and
# id: the plan it prints (new packages, upgrades with versions, the i386
# architecture), NO_SYSTEM_CHANGES=1 stopping before any change, the line
# it records, and the wait for a package lock that another process holds
# (a real fcntl lock, as apt and dpkg take them).
# Usage: ensure_packages.sh ENSURE_PACKAGES
set -u
. "$(dirname "$0")/lib.sh"
ensure=$1
test_scratch ensure-packages-test
stubs=$dir/stubs
mkdir "$stubs"
log=$dir/log
# Installed packages, one a line; the architectures dpkg knows besides
# amd64; the simulation apt-get -s prints.
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/sh
grep -qx "$3" "$STUB_DIR/installed" && printf 'install ok installed' && exit 0
exit 1
EOF
cat >"$stubs/dpkg" <<'EOF'
#!/bin/sh
case $1 in
  --print-foreign-architectures) cat "$STUB_DIR/foreign" ;;
  *) echo "dpkg $*" >>"$STUB_DIR/log" ;;
esac
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/sh
case " $* " in
  *" -s "*) cat "$STUB_DIR/simulation" ;;
  *) echo "apt-get $*" >>"$STUB_DIR/log" ;;
esac
EOF
cat >"$stubs/id" <<'EOF'
#!/bin/sh
echo "${STUB_UID:-0}"
EOF
chmod +x "$stubs"/*

# run NAME [VAR=value...] -- PACKAGE...: ensure-packages with the stand-ins;
# sets out (standard output and error), status and rec (the record).
run() {
  name=$1
  shift
  : >"$log"
  rm -f "$dir/record"
  vars=""
  while [ "$1" != -- ]; do vars="$vars $1"; shift; done
  shift
  # shellcheck disable=SC2086
  out=$(env PATH="$stubs:$PATH" STUB_DIR="$dir" PACKAGE_LOCKS="$dir/no-lock" $vars \
    sh "$ensure" --for "make run" --record "$dir/record" "$@" 2>&1)
  status=$?
  rec=$(cat "$dir/record" 2>/dev/null)
}
expect() {  # NAME FIXED-TEXT
  printf '%s\n' "$out" | grep -qF -- "$2" || fail "$1: the output lacks '$2':
$out"
}

printf 'cmake\nlibc6\nutil-linux\n' >"$dir/installed"
: >"$dir/foreign"
cat >"$dir/simulation" <<'EOF'
NOTE: This is only a simulation!
Inst libc6 [2.36-9+deb12u4] (2.36-9+deb12u15 Debian-Security:12/oldstable-security [amd64])
Inst libc6:i386 (2.36-9+deb12u15 Debian-Security:12/oldstable-security [i386])
Inst util-linux [2.38.1-5+b1] (2.38.1-5+deb12u3 Debian:12.15/oldstable [amd64])
Inst gnuplot-nox (5.4.4+dfsg1-2 Debian:12.15/oldstable [amd64])
Inst libx11-dev:i386 (2:1.8.4-2+deb12u2 Debian:12.15/oldstable [i386])
Conf libc6 (2.36-9+deb12u15 Debian-Security:12/oldstable-security [amd64])
EOF

# Everything there: no plan, nothing run, the record says so.
run installed -- cmake libc6
[ "$status" -eq 0 ] || fail "installed: exit status $status"
[ -s "$log" ] && fail "installed: it ran $(cat "$log")"
[ "$rec" = "Set-up changed nothing: every Debian package needed was installed already." ] ||
  fail "installed: the record is '$rec'"

# Upgrades and a new architecture with NO_SYSTEM_CHANGES=1: the whole plan
# and the one command, then a stop before any change (the lists alone are
# refreshed).
run stopped NO_SYSTEM_CHANGES=1 -- cmake gnuplot-nox libx11-dev:i386
[ "$status" -eq 1 ] || fail "stopped: exit status $status, expected 1"
expect stopped "Set-up plan for make run (Debian packages, apt-get):"
expect stopped "  add the i386 architecture (for the 32-bit programs; BITS=64 needs none)"
expect stopped "  install 3 packages: gnuplot-nox libx11-dev:i386 and 1 they need"
expect stopped "  upgrade 2 installed packages:"
expect stopped "    libc6 2.36-9+deb12u4 -> 2.36-9+deb12u15"
expect stopped "    util-linux 2.38.1-5+b1 -> 2.38.1-5+deb12u3"
expect stopped "  dpkg --add-architecture i386 && apt-get update && apt-get install --no-install-recommends gnuplot-nox libx11-dev:i386"
grep -v ' update ' "$log" | grep -q . && fail "stopped: it changed the system: $(cat "$log")"
[ -z "$rec" ] || fail "stopped: it recorded '$rec'"

# The same plan goes on without the setting: the architecture is added,
# then the install, and the record names what changed.
run going -- gnuplot-nox libx11-dev:i386
[ "$status" -eq 0 ] || fail "going: exit status $status: $out"
grep -q '^dpkg --add-architecture i386$' "$log" || fail "going: i386 was not added: $(cat "$log")"
grep -q '^apt-get .*install -y -qq --no-install-recommends gnuplot-nox libx11-dev:i386$' "$log" ||
  fail "going: no install: $(cat "$log")"
[ "$rec" = "Set-up (make run) installed 3 Debian packages, upgraded 2 (libc6, util-linux) and added the i386 architecture." ] ||
  fail "going: the record is '$rec'"

# New packages alone go on under NO_SYSTEM_CHANGES=1; i386 known already.
echo i386 >"$dir/foreign"
printf 'Inst gnuplot-nox (5.4.4+dfsg1-2 Debian:12.15/oldstable [amd64])\n' >"$dir/simulation"
run new-only NO_SYSTEM_CHANGES=1 -- gnuplot-nox
[ "$status" -eq 0 ] || fail "new-only: exit status $status: $out"
expect new-only "  install 1 packages: gnuplot-nox"
printf '%s\n' "$out" | grep -q 'i386\|upgrade' && fail "new-only: the plan names i386 or upgrades: $out"
[ "$rec" = "Set-up (make run) installed 1 Debian packages." ] || fail "new-only: the record is '$rec'"

# Not root: the plan and the command, nothing changed.
run user STUB_UID=1000 -- gnuplot-nox
[ "$status" -eq 1 ] || fail "user: exit status $status, expected 1"
expect user "  install 1 packages: gnuplot-nox"
expect user "  apt-get update && apt-get install --no-install-recommends gnuplot-nox"
[ -s "$log" ] && fail "user: it ran $(cat "$log")"

# A lock held by another process: the wait names it, and ends when the
# holder lets go; a holder that stays past DPKG_LOCK_WAIT is a failure that
# names it too.
lockfile=$dir/lock-frontend
: >"$lockfile"
python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "w")
fcntl.lockf(f, fcntl.LOCK_EX)
time.sleep(float(sys.argv[2]))
' "$lockfile" 30 &
holder=$!
i=0
until grep -q " $holder " /proc/locks || [ "$i" -gt 100 ]; do sleep 0.05; i=$((i + 1)); done
# ensure_locked LOCKS WAIT: ensure-packages gnuplot-nox with those package
# locks and that wait; sets out and status.
ensure_locked() {
  out=$(env PATH="$stubs:$PATH" STUB_DIR="$dir" PACKAGE_LOCKS="$1" DPKG_LOCK_WAIT="$2" sh "$ensure" gnuplot-nox 2>&1)
  status=$?
}
ensure_locked "$dir/none $lockfile" 1
[ "$status" -eq 1 ] || fail "held lock: exit status $status, expected 1"
expect "held lock" "Waiting for the package system: pid $holder ("
expect "held lock" "python3 -c import fcntl, sys, time f = open"
expect "held lock" "holds $lockfile (up to 1 s, DPKG_LOCK_WAIT)."
expect "held lock" "after 1 s pid $holder"
grep -q install "$log" && fail "held lock: it installed while the lock was held"
(sleep 1; kill "$holder") &
: >"$log"
ensure_locked "$lockfile" 20
[ "$status" -eq 0 ] || fail "freed lock: exit status $status: $out"
expect "freed lock" "Waiting for the package system: pid $holder"
expect "freed lock" "The package system is free after"
grep -q 'install -y' "$log" || fail "freed lock: no install after the wait"
wait

test_end "ensure-packages: all cases passed"

#!/bin/sh
# tools/env-record against made-up /proc and /sys trees: a full machine
# (mixed governors, intel_pstate boost, two microcode revisions, mitigations
# with quotes, two NUMA nodes, a build record), and a bare one where every
# field it cannot find is null with its reason, once.
# Usage: env_record.sh ENV_RECORD
set -u
. "$(dirname "$0")/lib.sh"
env_record=$1
test_scratch env-record-test

# put PATH TEXT: writes TEXT to ROOT/PATH ($root), making the folders.
put() {
  mkdir -p "$root$(dirname "$1")"
  printf '%s\n' "$2" >"$root$1"
}

root=$dir/full
put /proc/sys/kernel/osrelease "6.1.0-18-amd64"
put /proc/cmdline 'BOOT_IMAGE=/vmlinuz root=UUID=1 quiet mitigations="auto"'
put /proc/cpuinfo "processor	: 0
microcode	: 0xb4
processor	: 1
microcode	: 0xb4
processor	: 2
microcode	: 0xb6"
put /proc/meminfo "MemTotal:       32791552 kB
MemFree:         1000000 kB"
for c in 0 1 2; do put /sys/devices/system/cpu/cpu$c/cpufreq/scaling_governor powersave; done
put /sys/devices/system/cpu/cpu3/cpufreq/scaling_governor performance
put /sys/devices/system/cpu/intel_pstate/no_turbo 1
put /sys/kernel/mm/transparent_hugepage/enabled "[always] madvise never"
put /sys/devices/system/cpu/vulnerabilities/spectre_v2 'Mitigation: Enhanced "IBRS"; IBPB: conditional'
put /sys/devices/system/cpu/vulnerabilities/meltdown "Not affected"
put /sys/devices/system/cpu/smt/control on
mkdir -p "$root/sys/devices/system/node/node0" "$root/sys/devices/system/node/node1"
put /sys/devices/system/node/online "0-1"
cat >"$dir/build-info" <<'EOF'
compiler=GNU 12.2.0 (/usr/bin/c++)
build_flags=Release: -O2 -Wall
suite_version=1.0.0
suite_commit=0123456789ab
EOF
sh "$env_record" -r "$root" "$dir/build-info" >"$dir/full.json" || fail "full: exit status $?"
python3 -c '
import json, sys
env = json.load(open(sys.argv[1]))
want = {
    "kernel_release": "6.1.0-18-amd64",
    "kernel_cmdline": "BOOT_IMAGE=/vmlinuz root=UUID=1 quiet mitigations=\"auto\"",
    "governor": "performance x1, powersave x3",
    "boost": "off",
    "microcode": "0xb4, 0xb6",
    "thp": "always",
    "mitigations": {"meltdown": "Not affected",
                    "spectre_v2": "Mitigation: Enhanced \"IBRS\"; IBPB: conditional"},
    "smt": "on",
    "compiler": "GNU 12.2.0 (/usr/bin/c++)",
    "build_flags": "Release: -O2 -Wall",
    "suite_version": "1.0.0",
    "suite_commit": "0123456789ab",
    "memory_bytes": 32791552 * 1024,
    "numa_nodes": 2,
    "unreadable": {},
}
assert env == want, {k: (env.get(k), v) for k, v in want.items() if env.get(k) != v}
' "$dir/full.json" || fail "full: $(cat "$dir/full.json")"

# A bare tree: only the kernel release and the cpufreq boost switch; the
# build record is missing and SUITE_COMMIT stands in for its commit.
root=$dir/bare
put /proc/sys/kernel/osrelease "6.19.0"
put /sys/devices/system/cpu/cpufreq/boost 1
mkdir -p "$root/sys/devices/system/cpu/cpu0"
SUITE_COMMIT=abc1234 sh "$env_record" -r "$root" "$dir/no-build-info" >"$dir/bare.json" ||
  fail "bare: exit status $?"
python3 -c '
import json, sys
env = json.load(open(sys.argv[1]))
assert env["kernel_release"] == "6.19.0" and env["boost"] == "on", env
assert env["suite_commit"] == "abc1234", env
null = ["kernel_cmdline", "governor", "microcode", "thp", "mitigations", "smt", "compiler",
        "build_flags", "suite_version", "memory_bytes", "numa_nodes"]
for f in null:
    assert env[f] is None, (f, env[f])
assert sorted(env["unreadable"]) == sorted(null), env["unreadable"]
why = env["unreadable"]
# Each reason names the path in the machine, not the made-up root.
assert why["kernel_cmdline"] == "/proc/cmdline: No such file or directory", why
assert why["governor"].startswith("/sys/devices/system/cpu/cpu*/cpufreq/scaling_governor: no processor"), why
assert why["mitigations"] == "/sys/devices/system/cpu/vulnerabilities: no such folder", why
assert "no build record" in why["compiler"], why
assert all(sys.argv[2] not in r for r in why.values()), why
' "$dir/bare.json" "$dir/bare" || fail "bare: $(cat "$dir/bare.json")"

# This machine: whatever it lacks, the record is whole JSON with every field.
sh "$env_record" "$dir/build-info" >"$dir/here.json" || fail "this machine: exit status $?"
python3 -c '
import json, sys
env = json.load(open(sys.argv[1]))
for k, v in env.items():
    if k != "unreadable" and v is None:
        assert k in env["unreadable"], k
assert env["kernel_release"], env
' "$dir/here.json" || fail "this machine: $(cat "$dir/here.json")"

test_end "env-record: all cases passed"

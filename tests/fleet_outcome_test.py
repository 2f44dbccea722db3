#!/usr/bin/env python3
# tools/fleet-outcome's judgement of a host, as a table: the outcome line
# the playbook noted (or none), what was fetched, the mode; the host's line
# and whether it counts as failed and fetched.
import importlib.machinery
import importlib.util
import json
import os
import sys
import tempfile

path = os.path.join(sys.argv[1], "tools", "fleet-outcome")
loader = importlib.machinery.SourceFileLoader("fleet_outcome", path)
found = importlib.util.spec_from_loader("fleet_outcome", loader)
fo = importlib.util.module_from_spec(found)
loader.exec_module(fo)

work = tempfile.mkdtemp()
empty = os.path.join(work, "empty")
os.mkdir(empty)
ran = os.path.join(work, "ran")
os.mkdir(ran)
with open(os.path.join(ran, "run.json"), "w") as f:
    json.dump({"status": {"strider64": [1]}}, f)
with open(os.path.join(ran, "output.txt"), "w") as f:
    f.write("== strider64 A\n== Summary (exit status and run time per run)\n"
            "sysreport    0          0:00       completed\n"
            "strider64    1          0:02       usage error\n"
            "The suite took 0:02 (from 04:00 to 04:00).\n")
with open(os.path.join(ran, "stderr.txt"), "w") as f:
    f.write("== strider64 A\nstrider64: S 0 is below 1\n  Results are saved in file strider.txt.\n")

# (outcome file text or None, folder, mode, expected line prefix, failed, fetched)
cases = [
    ("ended 0\n", empty, "run", "complete", False, True),
    ("ended 0\\n", empty, "run", "complete", False, True),       # literal backslash-n
    ("gone\\n", empty, "run", "failed: the run ended without an exit status", True, True),
    ("gone\n", empty, "run", "failed: the run ended without an exit status", True, True),
    ("none\\n", empty, "collect", "no suite run on this host", False, False),
    ("diskfull /h/suite/results 12\n", empty, "run", "failed: disk full on h1:/h/suite/results", True, True),
    ("unreachable: Failed to connect to the host via ssh: Warning: Permanently added '10.77.1.4' (ED25519) to the list of known hosts.\r\n"
     "me@10.77.1.4: Permission denied (publickey).\n", empty, "run",
     "unreachable: Failed to connect to the host via ssh: me@10.77.1.4: Permission denied (publickey).", True, False),
    ("unreachable during the run: Data could not be sent to remote host; COLLECT=1 later\n", empty, "run",
     "unreachable during the run: Data could not be sent", True, False),
    ('failed at "Install them": Missing sudo password\n', empty, "run", 'failed at "Install them": Missing sudo password', True, False),
    ("missing\n", empty, "stopped", "not started before the stop", True, False),
    ("missing\n", empty, "run", "failed: this run's results are no longer on the host", True, False),
    (None, empty, "run", "lost: the playbook ended before this host was done", True, False),
    (None, empty, "stopped", "not reached before the stop", True, False),
    ("busy: run of ctl:42 since 2027-01-03T04:00:00Z; nothing was changed there\n", empty, "run",
     "busy: run of ctl:42 since 2027-01-03T04:00:00Z", True, False),
    ("ended 1\n", ran, "run", "failed: run-suite exited 1: strider64 1 0:02 usage error; it said: strider64: S 0 is below 1", True, True),
    ("ended 130\n", ran, "stopped", "stopped during strider64 A, exit status 130", True, True),
    ("running 125 strider64 A (run 2 of 5)\n", empty, "collect", "still running (for 2 min: strider64 A (run 2 of 5))", False, True),
]
failures = 0
for text, folder, mode, want, want_failed, want_fetched in cases:
    outcome = None if text is None else fo.outcome_line(text)
    line, failed, fetched = fo.judge("h1", outcome, folder, mode)
    if "\n" in line or "\\n" in line or not line.startswith(want) or (failed, fetched) != (want_failed, want_fetched):
        print("FAILED: %r in %s: got %r failed=%s fetched=%s; expected %r failed=%s fetched=%s"
              % (text, mode, line, failed, fetched, want, want_failed, want_fetched))
        failures += 1
print("%d passed, %d failed" % (len(cases) - failures, failures))
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""The commands the README and docs/ show, tried.

Every ```sh block of README.md and docs/*.md, and the EXAMPLES of the man
page sources in docs/man/, is split into simple commands.  A line whose
commands all take seconds (benchlog on results folders, sysreport, a strider
run with M 1, --help and --version) is run with sh in a scratch folder
holding copies of the fixture results folders, with the built programs
first on PATH.  The long ones are checked instead: a make target must exist
in the Makefile and each VAR=VALUE must name a setting the Makefile or the
suite's tools read (with PROGRAMS, REPEAT, BITS and SUITE_PIN values the
suite takes), and the settings of a make run, quick or fleet line (or
cpumembench run, quick) must pass the runner's own check
(suite_check_settings, OPTIONS_<program> words included); a benchlog or
cpumembench command must be one its --help lists, with options from its
--help; a program must belong to the suite.  A command word this script does not know fails,
so a new kind of example gets a rule here.  Relative links of the same
files must point at files that exist.

Usage: doc_commands.py SOURCE_DIR BIN_DIR
"""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

src, bindir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def fail(where, text):
    failures.append(f"{where}: {text}")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# --- what the suite knows -------------------------------------------------
# The program list the build writes from the programs' descriptions.
suite_facts = read(os.path.join(bindir, "../share/cpumembench/suite-programs.sh"))
programs = re.search(r'^suite_programs="([^"]*)"', suite_facts, re.M).group(1).split()
makefile = read(os.path.join(src, "Makefile"))
targets = set()
for line in makefile.splitlines():
    m = re.match(r"^([A-Za-z0-9_.-][A-Za-z0-9_. -]*):(?!=)", line)
    if m:
        targets.update(m.group(1).split())
# The settings: every upper-case word of the files that read them (the
# Makefile and the tools it runs, whose opening comments list them).
setting_files = ["Makefile", "tools/run-suite", "tools/suite.sh", "tools/fleet", "tools/bench"]
setting_files += [os.path.relpath(p, src) for p in glob.glob(os.path.join(src, "tools/bench-*.sh"))]
setting_files += [os.path.relpath(p, src) for p in glob.glob(os.path.join(src, "tools/cpumembench*"))]
settings = set()
for f in setting_files:
    path = os.path.join(src, f)
    if os.path.isfile(path):
        settings.update(re.findall(r"\b[A-Z][A-Z0-9_]+\b", read(path)))
# The installed suite command, when this tree has one.
suite_command = next((n for n in ("cpumembench",) if os.path.exists(os.path.join(bindir, n))), None)

# Commands of other packages that the docs show and this test leaves alone.
external = {
    "apt", "apt-get", "ansible-playbook", "curl", "dpkg", "gnuplot", "man", "python3", "scp",
    "ssh", "stress-ng", "systemctl", "systemd-run", "taskset", "xdg-open", "git", "cp", "export",
}
fast_benchlog = {"json", "csv", "summary", "compare", "changes", "report", "html", "plot", "files"}


def value_problem(var, value):
    """Why VALUE is not one the suite takes for VAR, or None."""
    if var == "PROGRAMS":
        bad = [p for p in value.split() if p not in programs]
        return f"PROGRAMS names {' '.join(bad)}, not in the suite ({' '.join(programs)})" if bad else None
    if var == "REPEAT" and not re.fullmatch(r"[1-9][0-9]*", value):
        return f"REPEAT={value} is not a whole number from 1"
    if var == "BITS" and value not in ("32", "64", "32 64", "64 32"):
        return f"BITS={value}: 32, 64 or both"
    if var == "SUITE_PIN" and value not in ("none", "cores", "spread"):
        return f"SUITE_PIN={value}: none, cores or spread"
    return None


def check_setting(where, var, value):
    if var.startswith("OPTIONS_"):
        if var[len("OPTIONS_"):] not in programs:
            fail(where, f"{var}: no program {var[len('OPTIONS_'):]} in the suite")
        return
    if var not in settings:
        fail(where, f"{var} is not a setting the Makefile or the suite's tools read")
        return
    why = value_problem(var, value)
    if why:
        fail(where, why)


def runner_check(where, values):
    """The suite runner's own check of its settings (tools/suite.sh's
    suite_check_settings: programs, REPEAT, SUITE_PIN, WINDOWS and each
    OPTIONS_<program>'s words) on the settings a make run, quick or fleet
    line gives."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("OPTIONS_") and k not in ("PROGRAMS", "REPEAT", "SUITE_PIN", "WINDOWS")}
    env.update(values)
    script = ('. "$1/tools/suite.sh"; fail_usage() { echo "$1" >&2; exit 2; }; '
              'suite_check_settings "$2" >/dev/null')
    r = subprocess.run(["sh", "-c", script, "sh", src, bindir], env=env, text=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=60)
    if r.returncode != 0:
        fail(where, f"the runner refuses the settings: {r.stdout.strip()}")


help_cache = {}


def help_text(args):
    key = tuple(args)
    if key not in help_cache:
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           stdin=subprocess.DEVNULL, timeout=30)
        help_cache[key] = (r.returncode, r.stdout)
    return help_cache[key]


def check_command(where, tool, sub):
    """SUB is a command `tool --help` lists ("benchlog json", "benchlog serve|token")."""
    status, text = help_text([tool, "--help"])
    name = os.path.basename(tool)
    if status != 0 or not re.search(rf"\b{name} (?:[\w-]+\|)*{re.escape(sub)}(?![\w-])", text):
        fail(where, f"{name} {sub}: not a command {name} --help lists")


def check_options(where, tool, sub, words):
    """Every --option of WORDS is in `tool sub --help`, or in `tool --help`
    where the command has no help of its own."""
    status, text = help_text([tool, sub, "--help"] if sub else [tool, "--help"])
    if status != 0 and sub:
        status, text = help_text([tool, "--help"])
    if status != 0:
        fail(where, f"{os.path.basename(tool)} --help exits {status}")
        return
    for w in words:
        opt = w.split("=", 1)[0]
        if re.fullmatch(r"--?[A-Za-z][A-Za-z0-9-]*", opt) and not re.search(
                r"(?<![A-Za-z0-9-])" + re.escape(opt) + r"(?![A-Za-z0-9-])", text):
            fail(where, f"{os.path.basename(tool)} {sub}: {opt} is not in its --help")


def classify(where, words):
    """'run' when the simple command takes seconds, 'checked' after its
    static checks."""
    env = {}
    while words and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", words[0]):
        env.update([words.pop(0).split("=", 1)])
    if not words:
        return "run"
    cmd, args = words[0], words[1:]
    for var, value in env.items():
        check_setting(where, var, value)
    if cmd == "sudo":
        return classify(where, args) and "checked"
    name = os.path.basename(cmd)
    if cmd.startswith("build/bin/") or cmd == name:
        if name == "make":
            values = dict(env)
            for a in args:
                if "=" in a and not a.startswith("-"):
                    check_setting(where, *a.split("=", 1))
                    values.update([a.split("=", 1)])
                elif not a.startswith("-") and a not in targets:
                    fail(where, f"make {a}: no such target in the Makefile")
            if {"run", "quick", "fleet"} & set(args):
                runner_check(where, values)
            return "checked"
        if name == "benchlog":
            tool = os.path.join(bindir, "benchlog")
            sub = args[0] if args and not args[0].startswith("-") else ""
            if sub:
                check_command(where, tool, sub)
            check_options(where, tool, sub, args[1:] if sub else args)
            return "run" if sub in fast_benchlog or not sub else "checked"
        if name in programs:
            if not os.path.exists(os.path.join(bindir, name)):
                return "checked"  # a word size this tree does not build
            upper = [a.upper() for a in args]
            if "--help" in args or "--version" in args or name == "sysreport":
                return "run"
            if name.startswith("strider") and "M" in upper and upper[upper.index("M") + 1:][:1] == ["1"]:
                return "run"
            return "checked"
        if name == suite_command:
            tool = os.path.join(bindir, name)
            if args and not args[0].startswith("-"):
                check_command(where, tool, args[0])
            check_options(where, tool, args[0] if args else "", args[1:])
            if args and args[0] in ("run", "quick"):
                runner_check(where, env)
            return "checked"
        if name in ("mkdir", "cd", "ls"):
            return "run"
        if name in external:
            return "checked"
    if cmd in ("sh", "bash") and args:
        if not os.path.exists(os.path.join(src, args[0])):
            fail(where, f"{cmd} {args[0]}: no such file in the tree")
        return "checked"
    fail(where, f"'{cmd}': a command this test does not know (give it a rule in tests/doc_commands.py)")
    return "checked"


def simple_commands(line):
    lex = shlex.shlex(line, posix=True, punctuation_chars=";&|<>")
    lex.whitespace_split = True
    lex.commenters = "#"
    cmds, cur, redirect = [], [], False
    for tok in lex:
        if tok in ("&&", "||", ";", "|", "&"):
            cmds.append(cur)
            cur = []
        elif tok in ("<", ">", ">>", "2>"):
            redirect = True
        elif redirect:
            redirect = False
        else:
            cur.append(tok)
    cmds.append(cur)
    return [c for c in cmds if c]


def shown_commands(path):
    """(line number, command line) of each shell example in PATH."""
    lines = read(path).split("\n")
    out = []
    man = os.path.dirname(path).endswith("docs/man")
    i = 0
    in_examples = False
    while i < len(lines):
        s = lines[i]
        if man:
            if s.startswith("# "):
                in_examples = s.strip() == "# EXAMPLES"
            elif in_examples and s.startswith("    ") and s.strip():
                out.append((i + 1, s.strip()))
            i += 1
            continue
        m = re.match(r"^(\s*)```(\w*)\s*$", s)
        if not m:
            i += 1
            continue
        lang, i = m.group(2), i + 1
        start, text = None, ""
        while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
            if lang in ("sh", "shell", "bash", "console"):
                t = lines[i].strip()
                if start is None:
                    start = i + 1
                text += t
                if t.endswith("\\"):
                    text = text[:-1] + " "
                else:
                    if text.strip():
                        out.append((start, text.strip()))
                    start, text = None, ""
            i += 1
        i += 1
    return out


def github_slug(heading):
    s = heading.strip().lower()
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def check_links(path):
    text = read(path)
    text_no_code = re.sub(r"```.*?```", "", text, flags=re.S)
    for m in re.finditer(r"\]\(([^)\s]+)\)", text_no_code):
        target = m.group(1)
        if re.match(r"[a-z]+:", target):
            continue
        where = f"{os.path.relpath(path, src)}: link {target}"
        file_part, _, anchor = target.partition("#")
        dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(dest):
            fail(where, "no such file")
            continue
        if anchor and dest.endswith(".md"):
            slugs = {github_slug(h) for h in re.findall(r"^#+ (.*)$", read(dest), re.M)}
            if anchor not in slugs:
                fail(where, f"no heading #{anchor} in {os.path.relpath(dest, src)}")


def check_benchlog_man(path):
    """docs/man/benchlog.md in step with benchlog's help: every long option
    a help text names is in the page, and the synopsis of each command with
    a help of its own holds the options that help names."""
    tool = os.path.join(bindir, "benchlog")
    page = read(path)
    page_options = set(re.findall(r"\\-\\-([a-z][a-z-]*)", page))
    synopsis = page.split("# DESCRIPTION")[0]
    helps = {}
    for sub in ["", "serve"] + sorted(fast_benchlog | {"token", "upload"}):
        status, text = help_text([tool, sub, "--help"] if sub else [tool, "--help"])
        if status == 0:
            helps[sub] = set(re.findall(r"(?<![\w-])--([a-z][a-z-]*)", text)) - {"help", "version"}
    where = os.path.relpath(path, src)
    for opt in sorted(set().union(*helps.values()) - page_options):
        fail(where, f"--{opt} is in benchlog's help but not in the man page")
    for sub, opts in helps.items():
        if sub not in fast_benchlog:
            continue  # serve, token and upload share one help
        lines = [l for l in synopsis.splitlines() if l.startswith(f"**benchlog {sub}**")]
        shown = set(re.findall(r"\\-\\-([a-z][a-z-]*)", " ".join(lines)))
        for opt in sorted(opts - shown):
            if lines:
                fail(where, f"the synopsis of benchlog {sub} lacks --{opt} (in benchlog {sub} --help)")


def scratch_folder():
    d = tempfile.mkdtemp(prefix="doc-commands.")
    fixtures = os.path.join(src, "tests/fixtures/benchlog")
    a, b = os.path.join(fixtures, "machineA"), os.path.join(fixtures, "machineB")
    # The folders the examples name: results of a run, two or three machines.
    for name, origin in (("results", a), ("results-quick", a), ("machineA", a), ("machineB", b), ("node1", a),
                         ("node2", a), ("node3", b), ("old-box", a), ("new-box", b), (".", a)):
        shutil.copytree(origin, os.path.join(d, name), dirs_exist_ok=True)
    os.makedirs(os.path.join(d, "home"))
    return d


def main():
    docs = [os.path.join(src, "README.md")] + sorted(glob.glob(os.path.join(src, "docs/*.md")))
    mans = sorted(glob.glob(os.path.join(src, "docs/man/*.md")))
    scratch = scratch_folder()
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""),
               HOME=os.path.join(scratch, "home"))
    env.pop("DISPLAY", None)
    ran = 0
    try:
        for path in docs + mans:
            if path in docs:
                check_links(path)
            if path.endswith("docs/man/benchlog.md"):
                check_benchlog_man(path)
            for number, line in shown_commands(path):
                where = f"{os.path.relpath(path, src)}:{number}: {line}"
                try:
                    kinds = [classify(where, c) for c in simple_commands(line)]
                except ValueError as e:
                    fail(where, f"cannot be split as a shell line: {e}")
                    continue
                if kinds and all(k == "run" for k in kinds):
                    shown = line.replace("build/bin/", bindir + "/")
                    r = subprocess.run(["sh", "-c", shown], cwd=scratch, env=env, text=True,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, timeout=60)
                    ran += 1
                    ok = r.returncode == 0 or (r.returncode == 4 and " changes" in line)
                    if not ok:
                        tail = "\n    ".join(r.stdout.splitlines()[-5:])
                        fail(where, f"exit status {r.returncode}:\n    {tail}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print(f"{ran} example lines run; {len(failures)} problems")
    return 1 if failures else 0


sys.exit(main())

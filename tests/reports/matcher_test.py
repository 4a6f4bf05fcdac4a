#!/usr/bin/python3
# The GitHub Actions problem matcher and the Vim compiler file against vorn's own stderr lines:
# scripts run and checked so that every form of line appears (a line and column, a line
# only, the script alone, -e lines, standard input, a folder name with ':' in it, vorn's own
# lines that name no script), each line split by hand into what it locates, and both readers
# must find exactly that. The matcher's regexp is applied with Python's re, which for this
# pattern matches as the JavaScript engine of the Actions runner does.
#   matcher_test.py VORN MATCHER VIM_COMPILER_FILE
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

VORN, MATCHER, VIM_COMPILER = sys.argv[1:4]
failed = []


def check(what, condition, detail=""):
    if not condition:
        failed.append(f"{what}: {detail}")


def expected_of(line):
    """(file, line, column, severity, message) of a located line, None for another one."""
    if line.startswith("vorn: ") or line.startswith(" "):
        return None
    for severity in ("error", "warning"):
        where, sep, message = line.partition(f": {severity}: ")
        if sep:
            break
    else:
        return None
    parts = where.split(":")
    numbers = []
    while len(parts) > 1 and parts[-1].isdigit() and len(numbers) < 2:
        numbers.insert(0, parts.pop())
    return (":".join(parts), numbers[0] if numbers else None, numbers[1] if len(numbers) > 1 else None,
            severity, message)


with open(MATCHER) as f:
    matcher = json.load(f)["problemMatcher"][0]
check("matcher owner", matcher.get("owner") == "vorn", matcher.get("owner"))
pattern = matcher["pattern"][0]
regexp = re.compile(pattern["regexp"])


def github(line):
    m = regexp.search(line)
    if m is None:
        return None
    group = lambda key: m.group(pattern[key]) if key in pattern else None
    return (group("file"), group("line"), group("column"), group("severity"), group("message"))


with tempfile.TemporaryDirectory() as top:
    stderr_lines = []

    def vorn(args, folder, stdin=b""):
        r = subprocess.run([VORN] + args, cwd=folder, input=stdin, capture_output=True, timeout=60,
                           env=dict(os.environ, VORN_BATCH="1", VORN_PORT="model:xsv300"))
        stderr_lines.extend(r.stderr.decode("latin-1").splitlines())

    odd = os.path.join(top, "a:1")
    os.mkdir(odd)
    with open(os.path.join(top, "run.txt"), "w") as f:
        f.write("sleep -1\nwaitbit1 1 0 5\nstat/= 0\n")
    with open(os.path.join(top, "check.txt"), "w") as f:
        f.write("readbyte 0 zz\nfilecomp q\nstat/= 0\ngoto nowhere\n")
    with open(os.path.join(odd, "s.txt"), "w") as f:
        f.write("sleep -1\n")
    vorn(["run.txt"], top)
    vorn(["--check", "check.txt"], top)
    vorn(["a:1/s.txt"], top)
    vorn(["-e", "sleep -1", "-e", "xyz"], top)
    vorn(["-"], top, b"print x\nsleep -1\n")
    vorn(["missing.txt", "extra"], top)
    vorn(["--strict", "run.txt"], top)
    vorn(["--nope"], top)

    located = [line for line in stderr_lines if expected_of(line) is not None]
    for line in stderr_lines:
        check("GitHub matcher", github(line) == expected_of(line), f"{line!r}: {github(line)} != {expected_of(line)}")
    forms = {(e[0], e[1] is not None, e[2] is not None) for e in map(expected_of, located)}
    for form in [("run.txt", True, False), ("check.txt", True, True), ("a:1/s.txt", True, False), ("-e", True, False),
                 ("<stdin>", True, False), ("missing.txt", False, False)]:
        check("the lines hold every form", form in forms, f"{form} not among {sorted(forms)}")
    check("vorn's own lines are there and not located",
          any(line.startswith("vorn: error: ") for line in stderr_lines) and
          any(line.startswith("vorn: warning: ") for line in stderr_lines), stderr_lines)

    # Vim: the compiler file on 'runtimepath', the lines read as :cgetfile reads a make log (%t
    # keeps the letter as written: e or w).
    if shutil.which("vim") is None:
        check("vim", False, "vim not found (tools/install-deps test installs it)")
    else:
        runtime = os.path.join(top, "vim")
        os.makedirs(os.path.join(runtime, "compiler"))
        shutil.copy(VIM_COMPILER, os.path.join(runtime, "compiler", "vorn.vim"))
        log = os.path.join(top, "stderr.log")
        with open(log, "w", encoding="latin-1") as f:
            f.write("\n".join(stderr_lines) + "\n")
        out = os.path.join(top, "quickfix.txt")
        script = os.path.join(top, "read.vim")
        with open(script, "w") as f:
            f.write(f"set rtp^={runtime}\ncompiler vorn\ncgetfile {log}\n"
                    "call writefile(map(filter(getqflist(), 'v:val.valid'), "
                    "'bufname(v:val.bufnr).\"|\".v:val.lnum.\"|\".v:val.col.\"|\".v:val.type.\"|\".v:val.text'), "
                    f"'{out}')\nqa!\n")
        subprocess.run(["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es", "-S", script], cwd=top,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        got = open(out, encoding="latin-1").read().splitlines() if os.path.exists(out) else []
        want = [f"{e[0]}|{e[1] or 0}|{e[2] or 0}|{e[3][0]}|{e[4]}" for e in map(expected_of, located)]
        check("Vim compiler file", got == want, "\n  got  " + "\n       ".join(got) + "\n  want " + "\n       ".join(want))

for f in failed:
    print("FAIL", f)
print(f"{len(failed)} failed")
sys.exit(1 if failed else 0)

#!/usr/bin/python3
# The JUnit report of a run, read by junitparser (what CI tools read: the JUnit XML layout)
# after a normal end, exit, a fatal error and a signal, with text that needs escaping.
#   junit_report_test.py VORN
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from junitparser import Error, Failure, JUnitXml

VORN = sys.argv[1]
failed = []


def check(what, condition, detail=""):
    if not condition:
        failed.append(f"{what}: {detail}")


def run(folder, files, args, env=None):
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    environment = dict(os.environ, VORN_BATCH="1")
    environment.pop("VORN_JUNIT", None)
    environment.update(env or {})
    return subprocess.run([VORN, "--port", "model:xsv300"] + args, cwd=folder, env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def read(path):
    """The report as the reader sees it: [(name, result kind, message, text)], the suite."""
    with open(path, "rb") as f:
        data = f.read()
    ElementTree.fromstring(data)  # well formed, with only characters XML allows
    xml = JUnitXml.fromfile(path)
    suites = list(xml)
    check(path, len(suites) == 1, f"{len(suites)} suites")
    suite = suites[0]
    cases = []
    for case in suite:
        kinds = [(type(r).__name__, r.message, r.text) for r in case.result if isinstance(r, (Failure, Error))]
        kind, message, text = kinds[0] if kinds else ("pass", None, case.system_out)
        cases.append((case.name, kind, message, text))
    return cases, suite


def expect_cases(what, cases, expected):
    got = [(name, kind, message) for name, kind, message, _ in cases]
    check(what, got == expected, f"\n  got      {got}\n  expected {expected}")


def expect_figures(what, suite, tests, failures, errors):
    got = (suite.tests, suite.failures, suite.errors)
    check(what, got == (tests, failures, errors), f"figures {got}, expected {(tests, failures, errors)}")


with tempfile.TemporaryDirectory() as top:
    def folder(name):
        path = os.path.join(top, name)
        os.mkdir(path)
        return path

    # A normal end: passed and failed checks, a command that is no check but warned, the
    # console lines of each, a live display's backspaces and a Windows-1250 file name.
    d = folder("normal")
    script = (b"print start\n"
              b"filecomp a.bin a.bin\n"
              b"filecomp a.bin b.bin\n"
              b"sleep -1\n"
              b"print not a check\n"
              b"waitbit1 1 0 10\n"
              b"filecomp a.bin <&>\n"
              b"fileconv a.bin \xbf\xf3\xb3\xe6.hex\n"
              b"filecomp \xbf\xf3\xb3\xe6.hex \xbf\xf3\xb3\xe6.hex\n")
    r = run(d, {"s.txt": script, "a.bin": b"ab", "b.bin": b"ac", "<&>": b"ab"}, ["--junit", "r.xml", "s.txt"])
    check("normal: exit code", r.returncode == 0, r.returncode)
    cases, suite = read(os.path.join(d, "r.xml"))
    expect_cases("normal", cases, [
        ("s.txt:2 filecomp a.bin a.bin", "pass", None),
        ("s.txt:3 filecomp a.bin b.bin", "Failure", "Pliki rozne pod pozycja 1 [hex]. Wartosci: 62 oraz 63 [hex]"),
        ("s.txt:4 sleep -1", "Failure", "Uwaga: ujemny czas uspienia, pominieto"),
        ("s.txt:6 waitbit1 1 0 10", "Failure", "Timeout. Urzadzenie niegotwe przez zbyt dlugi czasu."),
        ("s.txt:7 filecomp a.bin <&>", "pass", None),
        ("s.txt:9 filecomp żółć.hex żółć.hex", "pass", None),
    ])
    expect_figures("normal", suite, 6, 3, 0)
    check("normal: suite name", suite.name == "s.txt", suite.name)
    check("normal: time", suite.time is not None and suite.time >= 0, suite.time)
    check("normal: timestamp", suite.timestamp is not None and len(suite.timestamp) == 19, suite.timestamp)
    by_name = {c[0]: c for c in cases}
    check("normal: a failure holds its console lines",
          by_name["s.txt:3 filecomp a.bin b.bin"][3] == "\tfilecomp a.bin b.bin. \nPliki rozne pod pozycja 1 [hex]. Wartosci: 62 oraz 63 [hex]\n",
          repr(by_name["s.txt:3 filecomp a.bin b.bin"][3]))
    waitbit = by_name["s.txt:6 waitbit1 1 0 10"][3]
    check("normal: backspaces of the live display in caret notation", "^H" in waitbit and "\b" not in waitbit, repr(waitbit))
    check("normal: a passed check's lines", by_name["s.txt:2 filecomp a.bin a.bin"][3] == "\tfilecomp a.bin a.bin. Pliki identyczne\n",
          repr(by_name["s.txt:2 filecomp a.bin a.bin"][3]))

    # exit ends the run: the report is complete up to it, with --strict's failed check in it.
    d = folder("exit")
    r = run(d, {"s.txt": b"filecomp a.bin b.bin\nexit\nfilecomp a.bin a.bin\n", "a.bin": b"a", "b.bin": b"b"},
            ["--strict", "--junit", "r.xml", "s.txt"])
    check("exit: exit code", r.returncode == 1, r.returncode)
    cases, suite = read(os.path.join(d, "r.xml"))
    expect_cases("exit", cases, [("s.txt:1 filecomp a.bin b.bin", "Failure", "Pliki rozne pod pozycja 0 [hex]. Wartosci: 61 oraz 62 [hex]")])
    expect_figures("exit", suite, 1, 1, 0)

    # A fatal error inside a check: that check is the error case, with its message and lines.
    d = folder("fatal")
    r = run(d, {"s.txt": b"filecomp a.bin a.bin\nfilecomp a.bin \xbf\xf3\xb3\xe6.bin\nfilecomp a.bin a.bin\n", "a.bin": b"a"},
            ["--junit", "r.xml", "s.txt"])
    check("fatal: exit code", r.returncode == 255, r.returncode)
    cases, suite = read(os.path.join(d, "r.xml"))
    check("fatal: cases", [(c[0], c[1]) for c in cases] == [("s.txt:1 filecomp a.bin a.bin", "pass"),
                                                         ("s.txt:2 filecomp a.bin żółć.bin", "Error")], cases)
    if len(cases) == 2:
        check("fatal: message", cases[1][2].startswith("Nie moze otworzyc pliku: żółć.bin"), cases[1][2])
        check("fatal: console lines", "Nie moze otworzyc pliku: żółć.bin" in (cases[1][3] or ""), cases[1][3])
    expect_figures("fatal", suite, 2, 0, 1)

    # A fatal error in a command that is no check, and one before the first line.
    d = folder("fatal-line")
    run(d, {"s.txt": b"filecomp a.bin a.bin\nstat/= 0\n", "a.bin": b"a"}, ["--junit", "r.xml", "s.txt"])
    cases, suite = read(os.path.join(d, "r.xml"))
    expect_cases("fatal in a command", cases, [("s.txt:1 filecomp a.bin a.bin", "pass", None),
                                               ("s.txt:2 stat/= 0", "Error", "Dzielenie przez zero")])
    d = folder("no-script")
    r = run(d, {}, ["--junit", "r.xml", "missing.txt"])
    cases, suite = read(os.path.join(d, "r.xml"))
    check("no script: one error case named by the script",
          len(cases) == 1 and cases[0][0] == "missing.txt" and cases[0][1] == "Error", cases)

    # A signal while a command waits (a program that run started sends it): that command is
    # the error case; the checks before it stay.
    d = folder("signal")
    r = run(d, {"s.txt": b"filecomp a.bin a.bin\nrun sh kill.sh\nfilecomp a.bin a.bin\n", "a.bin": b"a",
                "kill.sh": b"kill -TERM $PPID\n"}, ["--junit", "r.xml", "s.txt"])
    check("signal: exit code", r.returncode == 128 + 15, r.returncode)
    cases, suite = read(os.path.join(d, "r.xml"))
    expect_cases("signal", cases, [("s.txt:1 filecomp a.bin a.bin", "pass", None),
                                   ("s.txt:2 run sh kill.sh", "Error", "Przerwano sygnalem 15")])
    expect_figures("signal", suite, 2, 0, 1)

    # -e lines with the report named by the environment; the old report is replaced whole.
    d = folder("lines")
    with open(os.path.join(d, "r.xml"), "w") as f:
        f.write("stale " * 1000)
    r = run(d, {"a.bin": b"a"}, ["-e", ":top", "-e", "filecomp a.bin a.bin", "-e", "loop 2 top"], {"VORN_JUNIT": "r.xml"})
    cases, suite = read(os.path.join(d, "r.xml"))
    expect_cases("-e", cases, [("-e:2 filecomp a.bin a.bin", "pass", None)] * 2)
    check("-e: suite name", suite.name == "-e", suite.name)

    # A loop of checks: passed ones are listed up to 100000 cases, a failure after them still
    # is, and stderr says once that some were left out.
    d = folder("cap")
    r = run(d, {"s.txt": b":top\nfilecomp a.bin a.bin\nloop 186A1 top\nfilecomp a.bin b.bin\n", "a.bin": b"a", "b.bin": b"b"},
            ["--junit", "r.xml", "s.txt"])
    cases, suite = read(os.path.join(d, "r.xml"))
    expect_figures("cap", suite, 100001, 1, 0)
    check("cap: the failure after the cap", cases[-1][:2] == ("s.txt:4 filecomp a.bin b.bin", "Failure"), cases[-1])
    told = [line for line in r.stderr.splitlines() if b"JUnit" in line]
    check("cap: said once", told == [b"vorn: warning: raport JUnit r.xml: dalsze sprawdzenia pominieto "
                                     b"(najwiecej 100000 zaliczonych i 100000 nieudanych)"], told)

    # A bad command line after the report was named: the last run's report gives way to the
    # mistake as an error case.
    d = folder("usage")
    run(d, {"s.txt": b"filecomp a.bin a.bin\n", "a.bin": b"a"}, ["--junit", "r.xml", "s.txt"])
    r = run(d, {}, ["s.txt", "--nope"], {"VORN_JUNIT": "r.xml"})
    check("usage: exit code 2", r.returncode == 2, r.returncode)
    cases, suite = read(os.path.join(d, "r.xml"))
    expect_cases("usage", cases, [("vorn", "Error", "nieznana opcja --nope")])

    # A report that cannot be written is a usage error before anything runs.
    d = folder("unwritable")
    r = run(d, {"s.txt": b"print x\n"}, ["--junit", "no/such/folder/r.xml", "s.txt"])
    check("unwritable: exit code 2", r.returncode == 2, r.returncode)
    check("unwritable: said on stderr", r.stderr.startswith(b"vorn: error: nie mozna zapisac raportu JUnit no/such/folder/r.xml: "), r.stderr)
    check("unwritable: nothing ran", r.stdout == b"", r.stdout)

for f in failed:
    print("FAIL", f)
print(f"{len(failed)} failed")
sys.exit(1 if failed else 0)

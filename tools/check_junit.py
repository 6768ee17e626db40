#!/usr/bin/python3
# Reads JUnit reports back with junitparser, as CI servers' tools read them, and checks them against the event
# stream they were made from: the counts of every suite and of the whole, and each test case's name and result.
#
#   check_junit.py [--max-output BYTES] [--status N] EVENTS MODE=REPORT [MODE=REPORT ...]
#
# MODE is the -parents mode the report was written with (all, explained, leaves); --status is the exit status
# trovel-report gave. What the report should hold is worked out here from the events alone (Python's json
# module reads them), never from the report. Exits 1 with one line per difference.
import argparse
import json
import re
import sys

from junitparser import Error, Failure, JUnitXml, Skipped
from junitparser.junitparser import SystemOut

RESULTS = ("pass", "fail", "skip", "bench")
# Output under the name of a test that is not running waits for its result, for at most this many names a
# package (the oldest goes to the package's output first).
PENDING_TESTS = 16
# The verdict line a test runner prints after a package, whose time is the package's.
VERDICT = re.compile(r"(?:ok  |FAIL)\t[^\t]+\t(\d+\.?\d*|\.\d+)s(?:[ \t\r\n]|$)")
PACKAGE_CASE = "(package)"
MESSAGES = {"failure": "Failed", "error": "did not finish"}
# Output kept whole for checking; beyond it, the first bytes and a rolling tail.
TAIL = 1 << 16


class Output:
    """A test's or a package's output: whole when small, else its head, its tail and its size."""

    def __init__(self, cap):
        self.cap = cap
        self.head = []
        self.held = 0
        self.tail = ""
        self.size = 0

    def add(self, text):
        self.size += len(text.encode("utf-8", "surrogatepass"))
        if self.held <= 2 * self.cap:
            self.head.append(text)
            self.held += len(text)
        else:
            self.tail = (self.tail + text)[-TAIL:]

    def whole(self):
        return None if self.tail else "".join(self.head)

    def first_line(self):
        return "".join(self.head).split("\n", 1)[0]

    def last_line(self):
        text = "".join(self.head) + self.tail
        return text.rstrip("\n").rsplit("\n", 1)[-1]


class Test:
    def __init__(self, name, parent, cap):
        self.name = name
        self.parent = parent
        self.children = []
        self.result = None  # an action of RESULTS; None: did not finish
        self.elapsed = None
        self.out = Output(cap)

    def bad(self):
        return self.result in ("fail", None)

    def explained(self):
        return self.bad() and any(c.bad() for c in self.children)


class Package:
    def __init__(self, name, cap):
        self.name = name
        self.cap = cap
        self.tests = []
        self.running = {}
        self.final = None
        self.elapsed = None
        self.verdict = None  # the time of its verdict line
        self.out = Output(cap)
        self.pending = []  # [name, [text, ...]] of tests not running, oldest first

    def time(self):
        return self.verdict if self.verdict is not None else self.elapsed

    def flush_pending(self, keep):
        while len(self.pending) > keep:
            for text in self.pending.pop(0)[1]:
                self.out.add(text)

    def start(self, name):
        if name in self.running:
            return self.running[name]
        # A subtest runs inside the longest running test whose name, and a slash, begins its own.
        parent = None
        cut = name.rfind("/")
        while cut > 0 and parent is None:
            parent = self.running.get(name[:cut])
            cut = name.rfind("/", 0, cut)
        t = Test(name, parent, self.cap)
        if parent:
            parent.children.append(t)
        self.tests.append(t)
        self.running[name] = t
        # Output that came under its name before it started is its own.
        for i, (waiting, texts) in enumerate(self.pending):
            if waiting == name:
                for text in texts:
                    t.out.add(text)
                del self.pending[i]
                break
        return t

    def apply(self, ev):
        action, name = ev["Action"], ev.get("Test", "")
        if action == "output":
            if "Output" not in ev:
                return
            text = ev["Output"]
            t = self.running.get(name) if name else None
            if t:
                t.out.add(text)
            elif name:
                for waiting, texts in self.pending:
                    if waiting == name:
                        texts.append(text)
                        break
                else:
                    self.flush_pending(PENDING_TESTS - 1)
                    self.pending.append([name, [text]])
            else:
                if m := VERDICT.match(text):
                    self.verdict = float(m.group(1))
                self.flush_pending(0)
                self.out.add(text)
        elif action == "run" and name:
            self.start(name)
        elif action in RESULTS and name:
            t = self.start(name)
            t.result, t.elapsed = action, ev.get("Elapsed")
            del self.running[name]
        elif action in ("pass", "fail"):
            self.final, self.elapsed = action, ev.get("Elapsed")
            self.flush_pending(0)
            self.running.clear()

    def failed(self):
        return self.final != "pass" or any(t.bad() for t in self.tests)


def read_events(path, cap):
    packages = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for n, line in enumerate(f, 1):
            ev = json.loads(line)
            if not isinstance(ev, dict) or not isinstance(ev.get("Action"), str):
                sys.exit(f"{path}:{n}: not an event")
            name = ev.get("Package", "")
            packages.setdefault(name, Package(name, cap)).apply(ev)
    for pkg in packages.values():
        pkg.flush_pending(0)
    return list(packages.values())


def kind_of(result):
    return {"pass": "passed", "bench": "passed", "skip": "skipped", "fail": "failure", None: "error"}[result]


def expected_cases(pkg, mode):
    """The cases of a package's suite as (name, kind, test or None, where its output goes)."""
    cases = []
    for t in pkg.tests:
        if mode == "leaves" and t.children and not (t.bad() and not t.explained()):
            continue  # not a case; its output is the suite's
        if mode == "explained" and t.explained():
            cases.append((t.name, "passed", t, "system-out"))
            continue
        kind = kind_of(t.result)
        where = {"failure": "result", "error": "result", "skipped": "system-out"}.get(kind)
        if t.result == "bench":
            where = "system-out"
        cases.append((t.name, kind, t, where))
    if pkg.failed() and not any(t.bad() for t in pkg.tests):
        cases.append((PACKAGE_CASE, "failure" if pkg.final else "error", None, "result"))
    return cases


def counts(kinds):
    return {"tests": len(kinds), "failures": kinds.count("failure"), "errors": kinds.count("error"),
            "skipped": kinds.count("skipped")}


def printable(s):
    return all(" " <= c <= "~" or c == "\t" for c in s)


def missing_text(out, text):
    """What of a test's output the report's text lacks: each line that is plain printable text must be there,
    and each line's last word when that is; output beyond the budget keeps its first and last lines and says
    how much was left out."""
    whole = out.whole()
    if whole is not None and out.size <= out.cap:
        for line in whole.split("\n"):
            words = line.split()
            for piece in ([line] if printable(line) else []) + ([words[-1]] if words and printable(words[-1]) else []):
                if piece and piece not in text:
                    return f"lacks {piece[:80]!r}"
        return None
    if "bytes left out" not in text:
        return f"output of {out.size} bytes kept whole or cut without saying so"
    if len(text.encode("utf-8")) > out.cap + 4096:
        return f"keeps {len(text.encode('utf-8'))} bytes, more than the budget of {out.cap}"
    for piece in (out.first_line(), out.last_line()):
        if printable(piece) and piece not in text:
            return f"lacks {piece[:80]!r}"
    return None


def case_kind(case):
    kinds = {Failure: "failure", Error: "error", Skipped: "skipped"}
    found = [kinds[type(r)] for r in case.result if type(r) in kinds]
    return found[0] if len(found) == 1 else "passed" if not found else "+".join(found)


def check_case(where, case, want, mode, problems):
    name, kind, t, dest = want
    got = case_kind(case)
    if got != kind:
        problems.append(f"{where}: {kind} expected, the report has {got}")
        return
    message = case.result[0].message if case.result else None
    if kind in MESSAGES and message != MESSAGES[kind]:
        problems.append(f"{where}: the {kind} has the message {message!r}, not {MESSAGES[kind]!r}")
    if case.time is None or (t and t.elapsed is not None and abs(case.time - round(t.elapsed, 3)) > 0.0005):
        problems.append(f"{where}: time {case.time}, the events say {t.elapsed if t else None}")
    if t is None:
        return
    if kind == "skipped":
        reasons = [l.strip() for l in (t.out.whole() or "").split("\n")]
        reasons = [r for r in reasons if r and not r.startswith(("=== ", "--- "))]
        message = case.result[0].message or ""
        for r in reasons:
            if printable(r) and r not in message:
                problems.append(f"{where}: the skip message {message!r} lacks the reason {r!r}")
        if not reasons and message != "Skipped":
            problems.append(f"{where}: a skip without reason has the message {message!r}")
    if mode == "explained" and t.explained():
        first = (case.system_out or "").split("\n", 1)[0]
        failed = [c.name for c in t.children if c.bad()]
        if not first.startswith("failed subtests:") or any(n not in first.split() for n in failed[:10]):
            problems.append(f"{where}: the first line {first!r} does not name the failed subtests {failed}")
    text = case.result[0].text if dest == "result" else case.system_out if dest == "system-out" else None
    if dest and (lack := missing_text(t.out, text or "")):
        problems.append(f"{where}: {dest} {lack}")


def check(packages, mode, path, problems):
    xml = JUnitXml.fromfile(path)
    suites = list(xml)
    names = [s.name for s in suites]
    if names != [p.name for p in packages]:
        problems.append(f"{path}: suites {names}, the events have packages {[p.name for p in packages]}")
        return
    all_kinds = []
    for pkg, suite in zip(packages, suites):
        want = expected_cases(pkg, mode)
        kinds = [w[1] for w in want]
        all_kinds += kinds
        where = f"{path}: suite {pkg.name!r}"
        read = {k: getattr(suite, k) for k in ("tests", "failures", "errors", "skipped")}
        if read != counts(kinds):
            problems.append(f"{where}: counts {read}, the events give {counts(kinds)}")
        if abs((suite.time or 0) - round(pkg.time() or 0, 3)) > 0.0005:
            problems.append(f"{where}: time {suite.time}, the verdict line or the final event says {pkg.time()}")
        got = {}
        for case in suite:
            if case.classname != pkg.name:
                problems.append(f"{where}: case {case.name!r} has the classname {case.classname!r}")
            if case.name in got:
                problems.append(f"{where}: case {case.name!r} written twice")
            got[case.name] = case
        if sorted(got) != sorted(w[0] for w in want):
            problems.append(f"{where}: cases {sorted(got)}, the events give {sorted(w[0] for w in want)}")
            continue
        for w in want:
            check_case(f"{where} case {w[0]!r}", got[w[0]], w, mode, problems)
        # Output outside any test, and in the leaves mode that of parents that are no case, goes into the
        # suite's system-out, or into the package's own failed case when there is one.
        suite_text = "".join(o.text or "" for o in suite.iterchildren(SystemOut))
        if PACKAGE_CASE in got and got[PACKAGE_CASE].result:
            suite_text += got[PACKAGE_CASE].result[0].text or ""
        owners = [pkg] + [t for t in pkg.tests if mode == "leaves" and t.children and t.name not in got]
        for o in owners:
            if lack := missing_text(o.out, suite_text):
                problems.append(f"{where}: system-out {lack} (output of {o.name or 'the package'})")
    read = {k: getattr(xml, k) for k in ("tests", "failures", "errors", "skipped")}
    if read != counts(all_kinds):
        problems.append(f"{path}: totals {read}, the events give {counts(all_kinds)}")
    # No mode loses a failure: at least one failure or error for each test that failed on its own.
    alone = sum(1 for p in packages for t in p.tests if t.bad() and not t.explained())
    if read["failures"] + read["errors"] < alone:
        problems.append(f"{path}: {read['failures'] + read['errors']} failures and errors, {alone} tests failed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-output", type=int, default=1 << 20)
    ap.add_argument("--status", type=int)
    ap.add_argument("events")
    ap.add_argument("reports", nargs="+", metavar="MODE=REPORT")
    args = ap.parse_args()
    packages = read_events(args.events, args.max_output)
    problems = []
    passed = bool(packages) and not any(p.failed() for p in packages)
    if args.status is not None and args.status != (0 if passed else 1):
        problems.append(f"{args.events}: trovel-report exited with {args.status}, the events say {'pass' if passed else 'fail'}")
    for r in args.reports:
        mode, _, path = r.partition("=")
        if mode not in ("all", "explained", "leaves"):
            ap.error(f"unknown mode in {r!r}")
        check(packages, mode, path, problems)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

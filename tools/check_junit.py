#!/usr/bin/python3
# Reads JUnit reports back with junitparser, as CI servers' tools read them, and checks them against the event
# stream they were made from: the counts of every suite and of the whole, and each test case's name and result.
# A package's events may come as several streams, each up to its final event (a run and its reruns): a test whose
# latest attempt failed or did not finish and that runs in a later stream has another attempt there, and each
# earlier failed attempt must be the case's flakyFailure/flakyError (it passed at last) or rerunFailure/rerunError
# with its output. Each report is also held to what the strict readers' schemas ask (strict_problems, read with
# xml.etree).
#
#   check_junit.py [--max-output BYTES] [--status N] [--program NAME] [--property NAME=VALUE ...] [--timed-out TEST]
#                  EVENTS MODE=REPORT [MODE=REPORT ...]
#
# MODE is the -parents mode the report was written with (all, explained, leaves); --status is the exit status
# trovel-report gave; --program the name run mode's reports give the program in their properties (file mode
# gives none) and --property each further property of every suite (a shard); --timed-out names the test that a
# time limit ended, an error of type timed-out whose message says so. What the report should hold is worked out here from the events alone (Python's json module
# reads them), never from the report. Exits 1 with one line per difference.
import argparse
import datetime
import json
import re
import socket
import sys
import xml.etree.ElementTree as ET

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
TIMED_OUT = re.compile(r"timed out after [0-9]+(\.[0-9]{1,3})? s\Z")
# The type of each failure and error, from the documented list: a failed test, a package that failed without a
# failing test, a test or package that did not finish, and a test that a time limit ended.
TYPES = {"failure": {"failed", "package-failed", "timed-out"}, "error": {"unfinished", "timed-out"}}
RERUNS = ("flakyFailure", "flakyError", "rerunFailure", "rerunError")
# What a suite and a case must carry, and what the root may.
SUITE_ATTRS = ("name", "timestamp", "hostname", "tests", "failures", "errors", "time", "package", "id")
SUITE_OPTIONAL = ("skipped",)
CASE_ATTRS = ("name", "classname", "time")
ROOT_ATTRS = ("tests", "failures", "errors", "skipped", "time")
COUNT = re.compile(r"(0|[1-9][0-9]*)\Z")
SECONDS = re.compile(r"-?[0-9]+(\.[0-9]+)?\Z")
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
    """One attempt of a test: its run in one stream."""

    def __init__(self, name, parent, cap):
        self.name = name
        self.parent = parent
        self.children = []
        self.result = None  # an action of RESULTS; None: did not finish
        self.elapsed = None
        self.out = Output(cap)
        self.case = None  # the Case it is an attempt of; None for a test that passed before and ran again
        self.before = None  # its case's earlier attempt, when this is a later one
        self.below = set()  # a top-level test's subtests that had a result in this stream

    def bad(self):
        return self.result in ("fail", None)

    def explained(self):
        return self.bad() and any(c.bad() for c in self.children)


class Case:
    """A test over its attempts, oldest first; for the package's own case each attempt is a Test of that name."""

    def __init__(self, name, own=False):
        self.name = name
        self.own = own
        self.runs = []
        self.stream = 0  # of its latest attempt

    def last(self):
        return self.runs[-1]

    def bad(self):
        return self.last().bad()


class Package:
    def __init__(self, name, cap):
        self.name = name
        self.cap = cap
        self.cases = []
        self.by_name = {}  # a case whose first attempt failed or did not finish, by name
        self.own = None  # the package's own case
        self.running = {}
        self.stream = 1
        self.stream_bad = 0  # tests that failed or did not finish in this stream
        self.ended = False
        self.final = None  # of its latest stream
        self.earlier = 0.0  # the times of its earlier streams
        self.elapsed_now = 0.0  # its latest stream's: the verdict line's time, else the final event's
        self.verdict = None  # the time of its latest stream's verdict line
        self.own_out = []  # each own failure's output, for the suite's text
        self.out = Output(cap)
        self.times = []  # the Time of each event that has one
        self.pending = []  # [name, [text, ...]] of tests not running, oldest first

    def time(self):
        return self.earlier + self.elapsed_now

    def flush_pending(self, keep):
        while len(self.pending) > keep:
            for text in self.pending.pop(0)[1]:
                self.out.add(text)

    def start(self, name, order):
        if name in self.running:
            return self.running[name]
        # A subtest runs inside the longest running test whose name, and a slash, begins its own.
        parent = None
        cut = name.rfind("/")
        while cut > 0 and parent is None:
            parent = self.running.get(name[:cut])
            cut = name.rfind("/", 0, cut)
        t = Test(name, parent, self.cap)
        t.order = order
        if parent:
            parent.children.append(t)
        case, repeat = None, False
        prev = self.by_name.get(name)
        if prev is not None and prev.stream < self.stream:
            if prev.bad():
                case, t.before = prev, prev.last()
            else:
                repeat = True  # it passed in the end
        elif prev is None and self.stream > 1:
            # Under a test run again: after an attempt that finished every subtest without a failure of its own
            # passed there; after one that did not, those that had a result below its top-level test did.
            up = parent
            while up is not None:
                if up.case is None:
                    repeat = True
                    break
                if up.before is not None:
                    top = up
                    while top.parent is not None:
                        top = top.parent
                    if up.before.result is not None or (top.before is not None and name in top.before.below):
                        repeat = True
                    break
                up = up.parent
        if case is None and not repeat:
            case = Case(name)
            self.cases.append(case)
        t.case = case
        self.running[name] = t
        # Output that came under its name before it started is its own.
        for i, (waiting, texts) in enumerate(self.pending):
            if waiting == name:
                for text in texts:
                    t.out.add(text)
                del self.pending[i]
                break
        return t

    def end(self, t):
        del self.running[t.name]
        if t.parent is not None and t.result in ("pass", "skip"):
            top = t.parent
            while top.parent is not None:
                top = top.parent
            top.below.add(t.name)
        if t.case is None:
            if t.bad():  # a failure of a test that passed is its parent's
                (t.parent.out if t.parent is not None else self.out).add("".join(t.out.head) + t.out.tail)
            return
        t.case.runs.append(t)
        t.case.stream = self.stream
        if t.bad():
            self.stream_bad += 1
            self.by_name.setdefault(t.name, t.case)

    def end_stream(self):
        self.flush_pending(0)
        for t in sorted(self.running.values(), key=lambda t: -t.order):
            self.end(t)
        self.ended = True
        if self.stream_bad == 0 and self.final != "pass":
            run = Test(PACKAGE_CASE, None, self.cap)
            run.result, run.elapsed = ("fail", self.elapsed_now) if self.final else (None, None)
            if self.own is None:
                self.own = Case(PACKAGE_CASE, own=True)
                self.cases.append(self.own)
            self.own.runs.append(run)
            self.own.stream = self.stream
        elif self.own is not None and self.own.bad() and self.own.stream < self.stream:
            run = Test(PACKAGE_CASE, None, self.cap)
            run.result, run.elapsed = "pass", self.elapsed_now
            self.own.runs.append(run)
            self.own.stream = self.stream

    def apply(self, ev, order):
        action, name = ev["Action"], ev.get("Test", "")
        if self.ended and action != "output":  # the next stream begins
            self.stream += 1
            self.stream_bad = 0
            self.ended = False
            self.final = None
            self.earlier += self.elapsed_now
            self.elapsed_now = 0.0
            self.verdict = None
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
                    if self.final:  # after the final event: the stream's time
                        self.elapsed_now = self.verdict
                self.flush_pending(0)
                self.out.add(text)
        elif action == "run" and name:
            self.start(name, order)
        elif action in RESULTS and name:
            t = self.start(name, order)
            t.result, t.elapsed = action, ev.get("Elapsed")
            self.end(t)
        elif action in ("pass", "fail"):
            self.final = action
            self.elapsed_now = self.verdict if self.verdict is not None else ev.get("Elapsed") or 0
            self.end_stream()

    def failed(self):
        return self.final != "pass" or any(c.bad() for c in self.cases)

    def attempts(self):
        """The most attempts of any of its cases: streams of other tests only (shards, the several starts of
        one attempt) add none."""
        return max([len(c.runs) for c in self.cases] + [1])


def read_events(path, cap):
    packages = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for n, line in enumerate(f, 1):
            ev = json.loads(line)
            if not isinstance(ev, dict) or not isinstance(ev.get("Action"), str):
                sys.exit(f"{path}:{n}: not an event")
            name = ev.get("Package", "")
            pkg = packages.setdefault(name, Package(name, cap))
            if isinstance(ev.get("Time"), str):
                pkg.times.append(ev["Time"])
            pkg.apply(ev, n)
    for pkg in packages.values():
        if not pkg.ended:
            pkg.elapsed_now = 0
            pkg.end_stream()
        pkg.flush_pending(0)
    return list(packages.values())


CSI = re.compile(r"\x1b\[[0-?]*[ -/]*[@-~]")
OSC = re.compile(r"\x1b\][^\x07\x1b\n]*(\x07|\x1b\\|(?=\n)|\Z)")


def shown(name):
    """A name as the report's text policy writes it: terminal sequences removed, the characters XML cannot
    hold as visible text."""
    name = OSC.sub("", CSI.sub("", name))
    out = []
    for c in name:
        if c < " " and c not in "\t\n\r":
            out.append(f"\\x{ord(c):02x}")
        elif c in "\ufffe\uffff":
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(c)
    return "".join(out)


def kind_of(result):
    return {"pass": "passed", "bench": "passed", "skip": "skipped", "fail": "failure", None: "error"}[result]


def view(t, mode):
    """What one attempt makes of its case: None (no case: its output is the suite's), "explained" (a pass whose
    failed subtests explain its failure), or the kind of its result."""
    if mode == "leaves" and t.children and not (t.bad() and not t.explained()):
        return None
    if mode == "explained" and t.explained():
        return "explained"
    return kind_of(t.result)


def no_case_runs(pkg, mode):
    """The attempts that are no case, whose output is the suite's."""
    return [t for c in pkg.cases if not c.own for t in c.runs if view(t, mode) is None]


def expected_cases(pkg, mode):
    """The cases of a package's suite as (name, kind, last attempt or None, where its output goes, earlier
    attempts as (element, type, attempt))."""
    cases = []
    for c in pkg.cases:
        last = view(c.last(), mode)
        at_last = last in ("failure", "error")
        earlier = []
        for t in c.runs[:-1]:
            v = view(t, mode)
            if v in ("failure", "error"):
                tag = ("rerun" if at_last else "flaky") + ("Failure" if v == "failure" else "Error")
                kind = "package-failed" if c.own and v == "failure" else "failed" if v == "failure" else "unfinished"
                earlier.append((tag, kind, None if c.own else t))
        if last is None and not earlier:
            continue  # not a case; its output is the suite's
        if c.own:
            cases.append((PACKAGE_CASE, last, None, "result", earlier))
            continue
        t = c.last()
        if last == "explained":
            cases.append((shown(t.name), "passed", t, "system-out", earlier))
            continue
        if last is None:
            cases.append((shown(t.name), "passed", t, None, earlier))
            continue
        where = {"failure": "result", "error": "result", "skipped": "system-out"}.get(last)
        if t.result == "bench":
            where = "system-out"
        cases.append((shown(t.name), last, t, where, earlier))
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


def check_case(where, case, want, mode, problems, timed_out=None):
    name, kind, t, dest, earlier = want
    if name == timed_out:  # its attempts that did not finish were ended by the limit
        earlier = [(tag, "timed-out" if typ == "unfinished" else typ, run) for tag, typ, run in earlier]
    reruns = [el for el in case._elem if el.tag in RERUNS]
    if [(el.tag, el.get("type")) for el in reruns] != [(tag, typ) for tag, typ, _ in earlier]:
        problems.append(f"{where}: earlier attempts {[(el.tag, el.get('type')) for el in reruns]}, the events give "
                        f"{[(tag, typ) for tag, typ, _ in earlier]}")
    else:
        for el, (tag, _, run) in zip(reruns, earlier):
            trace = el.find("stackTrace")
            if run is not None and (lack := missing_text(run.out, (trace.text if trace is not None else "") or "")):
                problems.append(f"{where}: <{tag}> {lack}")
    got = case_kind(case)
    if got != kind:
        problems.append(f"{where}: {kind} expected, the report has {got}")
        return
    message = case.result[0].message if case.result else None
    if kind == "error" and name == timed_out:
        if not TIMED_OUT.match(message or "") or case.result[0].type != "timed-out":
            problems.append(f"{where}: the time-out has the message {message!r} and type {case.result[0].type!r}")
        return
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


def host_name():
    """The machine's name as trovel-report shows it: the system's, lower-cased, or localhost."""
    return socket.gethostname().lower() or "localhost"


def first_time(pkg_events):
    """The timestamp a suite should show: the first event time that is a calendar moment, to the second."""
    for t in pkg_events:
        if not re.match(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}", t):
            continue
        try:
            datetime.datetime.strptime(t[:19], "%Y-%m-%dT%H:%M:%S")
            return t[:19]
        except ValueError:
            continue
    return None


def strict_problems(path, packages, program, properties=()):
    """What the strict readers would refuse in the report at `path`: every suite with name, timestamp
    (YYYY-MM-DDTHH:MM:SS, no zone), hostname, tests, failures, errors, time, package and id (0, 1, ...);
    properties first, system-out and system-err last; every case with name, classname and time and at most one
    of skipped, error and failure; a type from the list on each failure and error, and on each earlier attempt
    with its stackTrace. The root carries only the totals (a choice, see trovel-report(1))."""
    problems = []
    root = ET.parse(path).getroot()
    where = path
    if root.tag != "testsuites":
        return [f"{where}: the root is <{root.tag}>, not <testsuites>"]
    if extra := sorted(set(root.attrib) - set(ROOT_ATTRS)):
        problems.append(f"{where}: <testsuites> has the attributes {extra}")
    suites = list(root)
    sums = {k: 0 for k in ROOT_ATTRS if k != "time"}
    host = host_name()
    for i, suite in enumerate(suites):
        at = f"{where}: suite {i}"
        if suite.tag != "testsuite":
            problems.append(f"{at}: <{suite.tag}> in <testsuites>")
            continue
        a = suite.attrib
        if missing := [k for k in SUITE_ATTRS if k not in a]:
            problems.append(f"{at}: no {missing}")
            continue
        if extra := sorted(set(a) - set(SUITE_ATTRS) - set(SUITE_OPTIONAL)):
            problems.append(f"{at}: unknown attributes {extra}")
        at = f"{where}: suite {a['name']!r}"
        for k in ("tests", "failures", "errors", "skipped"):
            if k in a and not COUNT.match(a[k]):
                problems.append(f"{at}: {k}={a[k]!r} is no count")
            elif k in a:
                sums[k] += int(a[k])
        if not SECONDS.match(a["time"]):
            problems.append(f"{at}: time={a['time']!r}")
        try:
            datetime.datetime.strptime(a["timestamp"], "%Y-%m-%dT%H:%M:%S")
            if len(a["timestamp"]) != 19:
                raise ValueError
        except ValueError:
            problems.append(f"{at}: timestamp={a['timestamp']!r} is not YYYY-MM-DDTHH:MM:SS")
        if i < len(packages):
            want = first_time(packages[i].times)
            if want is not None and a["timestamp"] != want:
                problems.append(f"{at}: timestamp={a['timestamp']!r}, the first event's time is {want!r}")
        if a["hostname"] != host:
            problems.append(f"{at}: hostname={a['hostname']!r}, the machine is {host!r}")
        if a["id"] != str(i):
            problems.append(f"{at}: id={a['id']!r}, it is suite {i}")
        if a["package"] != a["name"]:
            problems.append(f"{at}: package={a['package']!r}, not its name")
        kids = [k.tag for k in suite]
        if kids[:1] != ["properties"] or kids[-2:] != ["system-out", "system-err"] or set(kids[1:-2]) - {"testcase"}:
            problems.append(f"{at}: children {kids[:3]}...{kids[-3:]}, not properties, testcases, system-out, "
                            "system-err")
            continue
        props = [(p.tag, p.get("name"), p.get("value")) for p in suite[0]]
        want_props = [("property", "program", program)] if program else []
        want_props += [("property", *p.split("=", 1)) for p in properties]
        if i < len(packages) and packages[i].attempts() > 1:
            want_props.append(("property", "attempts", str(packages[i].attempts())))
        if props != want_props:
            problems.append(f"{at}: properties {props}, not {want_props}")
        if len(suite[-1]) or (suite[-1].text or "") or len(suite[-2]):
            problems.append(f"{at}: system-err holds something, or system-out holds elements")
        for case in suite[1:-2]:
            problems += case_problems(f"{at} case {case.get('name')!r}", case)
    for k, v in sums.items():
        if root.get(k) != str(v):
            problems.append(f"{where}: <testsuites {k}={root.get(k)!r}>, the suites add up to {v}")
    return problems


def case_problems(at, case):
    problems = []
    if missing := [k for k in CASE_ATTRS if k not in case.attrib]:
        return [f"{at}: no {missing}"]
    if not SECONDS.match(case.get("time")):
        problems.append(f"{at}: time={case.get('time')!r}")
    kids = [k.tag for k in case]
    results = [k for k in kids if k in ("skipped", "error", "failure")]
    if len(results) > 1:
        problems.append(f"{at}: holds {results}")
    if extra := set(kids) - {"skipped", "error", "failure", "system-out", *RERUNS}:
        problems.append(f"{at}: holds {sorted(extra)}")
    for el in case:
        if el.tag in TYPES:
            if "message" not in el.attrib:
                problems.append(f"{at}: <{el.tag}> without a message")
            if el.get("type") not in TYPES[el.tag]:
                problems.append(f"{at}: <{el.tag} type={el.get('type')!r}>, not one of {sorted(TYPES[el.tag])}")
            elif (el.get("type") == "timed-out") != bool(TIMED_OUT.match(el.get("message", ""))):
                problems.append(f"{at}: <{el.tag} type={el.get('type')!r} message={el.get('message')!r}>")
            elif (el.get("type") == "package-failed") != (case.get("name") == PACKAGE_CASE):
                problems.append(f"{at}: <{el.tag} type={el.get('type')!r}> on the case {case.get('name')!r}")
        if el.tag in RERUNS and (el.get("type") is None or [k.tag for k in el][:1] != ["stackTrace"]):
            problems.append(f"{at}: <{el.tag}> without its type or its stackTrace")
        elif el.tag in RERUNS and el.get("type") not in TYPES["failure" if el.tag.endswith("Failure") else "error"]:
            problems.append(f"{at}: <{el.tag} type={el.get('type')!r}>")
    if any(k in ("flakyFailure", "flakyError") for k in kids) and results and results != ["skipped"]:
        problems.append(f"{at}: flaky attempts in a case that failed")
    if any(k in ("rerunFailure", "rerunError") for k in kids) and not set(results) & {"failure", "error"}:
        problems.append(f"{at}: reruns in a case that did not fail")
    return problems


def check(packages, mode, path, problems, timed_out=None):
    xml = JUnitXml.fromfile(path)
    suites = list(xml)
    names = [s.name for s in suites]
    if names != [shown(p.name) for p in packages]:
        problems.append(f"{path}: suites {names}, the events have packages {[shown(p.name) for p in packages]}")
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
            if case.classname != shown(pkg.name):
                problems.append(f"{where}: case {case.name!r} has the classname {case.classname!r}")
            if case.name in got:
                problems.append(f"{where}: case {case.name!r} written twice")
            got[case.name] = case
        if sorted(got) != sorted(w[0] for w in want):
            problems.append(f"{where}: cases {sorted(got)}, the events give {sorted(w[0] for w in want)}")
            continue
        for w in want:
            check_case(f"{where} case {w[0]!r}", got[w[0]], w, mode, problems, timed_out)
        # Output outside any test, and in the leaves mode that of parents that are no case, goes into the
        # suite's system-out, or into the package's own failed case when there is one.
        suite_text = "".join(o.text or "" for o in suite.iterchildren(SystemOut))
        if PACKAGE_CASE in got and got[PACKAGE_CASE].result:
            suite_text += got[PACKAGE_CASE].result[0].text or ""
        if PACKAGE_CASE in got:
            suite_text += "".join(el.findtext("stackTrace") or "" for el in got[PACKAGE_CASE]._elem if el.tag in RERUNS)
        owners = [pkg] + no_case_runs(pkg, mode)
        for o in owners:
            if lack := missing_text(o.out, suite_text):
                problems.append(f"{where}: system-out {lack} (output of {o.name or 'the package'})")
    read = {k: getattr(xml, k) for k in ("tests", "failures", "errors", "skipped")}
    if read != counts(all_kinds):
        problems.append(f"{path}: totals {read}, the events give {counts(all_kinds)}")
    # No mode loses a failure: at least one failure or error for each test that failed on its own.
    alone = sum(1 for p in packages for c in p.cases if c.bad() and not c.last().explained())
    if read["failures"] + read["errors"] < alone:
        problems.append(f"{path}: {read['failures'] + read['errors']} failures and errors, {alone} tests failed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-output", type=int, default=1 << 20)
    ap.add_argument("--status", type=int)
    ap.add_argument("--program")
    ap.add_argument("--property", action="append", default=[])
    ap.add_argument("--timed-out")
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
        check(packages, mode, path, problems, args.timed_out)
        problems += strict_problems(path, packages, args.program, args.property)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

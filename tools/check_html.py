#!/usr/bin/python3
# Checks a trovel-report page as headless Chromium built and drew it, against the event stream it was made of:
#   check_html.py dom PAGE_DOM EVENTS [--hostile] [--max-output N]    the DOM Chromium dumped (--dump-dom)
#   check_html.py console CHROMIUM_STDERR           no console message, no refused script
#   check_html.py shot PNG EVENTS                    the timeline's bars in a screenshot
#   check_html.py print PDF_TEXT EVENTS              the printed page (pdftotext) holds every test's row
#   check_html.py narrow PNG                         a screenshot of a narrow window: nothing reaches its right edge
#   check_html.py layout HARNESS_DOM WIDTH            what the layout harness measured of a page in a window WIDTH
#                                                    px wide: no text smaller than the body's, no overflow, charts
#                                                    that scroll in their boxes at their own size
#   check_html.py colours PAGE_DOM                    the outcomes' colours apart, also as the colour-blind see them
# What a page should show is worked out here from the events alone, never from trovel-report's code. Exits 1,
# with the reasons on standard error, when the page shows otherwise.
import datetime
import html
import html.parser
import json
import math
import re
import struct
import sys
import zlib

# The bars' colours, one set per outcome (its colour and that of its pattern's marks), and that of paused
# stretches (the page's style sheet).
BAR = {"pass": {(43, 162, 131)}, "fail": {(143, 0, 16), (244, 166, 174)}, "skip": {(242, 230, 0), (92, 80, 0)},
       "unfinished": {(84, 33, 153), (197, 179, 234)}}
PAUSED = (140, 149, 159)
# The timeline's geometry within a lane: the bar's rows, then the paused stretches' rows, then a gap.
LANE, BAR_ROWS, PAUSE_ROWS = 22, 14, 3
# The tags a page is made of: anything else came from the stream.
TAGS = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "p", "nav", "a", "section",
        "details", "summary", "span", "table", "thead", "tbody", "tr", "th", "td", "pre", "div", "svg", "rect", "g",
        "text", "code", "ol", "li", "defs", "pattern"}

problems = []


def problem(msg):
    problems.append(msg)


# --- the events ------------------------------------------------------------------------------------------------
def parse_time(s):
    if not s:
        return None
    m = re.fullmatch(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d+))?(Z|[+-]\d\d:\d\d)", s)
    if not m:
        return None
    zone = "+00:00" if m.group(3) == "Z" else m.group(3)
    t = datetime.datetime.fromisoformat(m.group(1) + zone).timestamp()
    return t + (int((m.group(2) or "0")[:9].ljust(9, "0")) / 1e9)


final = {}  # the action of each package's final event


class Test:
    def __init__(self, pkg, name, order):
        self.pkg, self.name, self.order = pkg, name, order
        self.run = self.end = self.elapsed = self.paused_at = self.ended_at = None
        self.pauses = []
        self.outcome = "unfinished"
        self.output = []


def read_events(path):
    """The tests of a stream (each run of a name is one test), its packages, and its first and last times."""
    tests, running, packages, last_of = [], {}, [], {}
    final.clear()
    first = last = None
    with open(path, "rb") as f:
        for lineno, raw in enumerate(f):
            ev = json.loads(raw.decode("utf-8", "surrogateescape"))
            pkg, name, action = ev.get("Package", ""), ev.get("Test", ""), ev.get("Action")
            t = parse_time(ev.get("Time"))
            if pkg not in packages:
                packages.append(pkg)
            if t is not None:
                first = t if first is None else min(first, t)
                last = t if last is None else max(last, t)
                last_of[pkg] = max(last_of.get(pkg, t), t)
            if not name:
                if action in ("pass", "fail", "skip"):
                    final[pkg] = action
                continue
            key = (pkg, name)
            test = running.get(key)
            if test is None and action in ("run", "pass", "fail", "skip", "bench"):
                test = running[key] = Test(pkg, name, len(tests))
                tests.append(test)
            if test is None:
                continue
            if action == "run" and test.run is None:
                test.run = t
            elif action == "pause" and t is not None and test.paused_at is None:
                test.paused_at = t
            elif action == "cont" and t is not None and test.paused_at is not None:
                test.pauses.append((test.paused_at, t))
                test.paused_at = None
            elif action == "output":
                test.output.append(ev.get("Output", ""))
            elif action in ("pass", "fail", "skip", "bench"):
                test.end, test.elapsed, test.ended_at = t, ev.get("Elapsed"), lineno
                test.outcome = {"bench": "pass"}.get(action, action)
                del running[key]
    for test in tests:
        if test.end is None and test.outcome == "unfinished":
            test.end = last_of.get(test.pkg)
        if test.run is None and test.end is not None:
            test.run = max(first, test.end - (test.elapsed or 0))
        if test.paused_at is not None and test.end is not None:
            test.pauses.append((test.paused_at, test.end))
    return tests, packages, first, last


# --- lanes -----------------------------------------------------------------------------------------------------
def running_of(t):
    """The stretches a test ran: from its start to its end less its paused stretches; one of no length for a
    test of no length."""
    out, at = [], t.run
    for p0, p1 in t.pauses:
        a = min(max(p0, at), t.end)
        b = min(max(p1, a), t.end)
        if a > at:
            out.append((at, a))
        at = b
    if t.end > at or not out:
        out.append((at, max(at, t.end)))
    return out


def held(s):
    return s[0], max(s[1], s[0] + 1e-9)


def lanes_of(order):
    """The timeline's rule, worked out here: each test, in the order of their starts, in the first lane that
    no test placed before it runs in while it runs."""
    lanes, out = [], []
    for t in order:
        mine = [held(s) for s in running_of(t)]
        for k, taken in enumerate(lanes):
            if all(b <= x or y <= a for a, b in mine for x, y in taken):
                break
        else:
            k = len(lanes)
            lanes.append([])
        lanes[k] += mine
        out.append(k)
    return out


def most_at_once(tests):
    """The most tests running (not paused) at one time, from the events."""
    edges = sorted((x, d) for t in tests if t.run is not None for s in running_of(t)
                   for x, d in zip(held(s), (1, -1)))
    now = most = 0
    for _, d in edges:
        now += d
        most = max(most, now)
    return most


# --- the DOM ---------------------------------------------------------------------------------------------------
class Dom(html.parser.HTMLParser):
    """The elements of the dumped DOM, with their classes, and the text inside each kind of element."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.elements = [], []
        self.title = ""
        self.texts = {}  # id of a <details>, or the element's class: its text

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        el = {"tag": tag, "attrs": attrs, "cls": (attrs.get("class") or "").split(), "text": [],
              "parent": self.stack[-1] if self.stack else None}
        self.elements.append(el)
        if tag not in ("meta",):
            self.stack.append(el)

    def handle_endtag(self, tag):
        while self.stack:
            el = self.stack.pop()
            if el["tag"] == tag:
                break

    def handle_data(self, data):
        for el in self.stack:
            el["text"].append(data)


def text_of(el):
    return "".join(el["text"])


def sgr_free(s):
    """Output as a page shows it, near enough for a search: escape sequences out."""
    s = re.sub(r"\x1b\[[0-?]*[ -/]*[@-~]", "", s)
    s = re.sub(r"\x1b\][^\x07\n]*(\x07|\x1b\\)?", "", s)
    return s


def check_dom(dom_path, events_path, hostile, budget):
    tests, packages, first, _ = read_events(events_path)
    with open(dom_path, encoding="utf-8", errors="surrogateescape") as f:
        page = f.read()
    d = Dom()
    d.feed(page)
    els = d.elements
    # Nothing but the page's own markup, and nothing that runs or fetches.
    for el in els:
        if el["tag"] not in TAGS:
            problem(f"an element <{el['tag']}> that the page does not write")
        for k, v in el["attrs"].items():
            if k.startswith("on"):
                problem(f"an event handler attribute {k} on <{el['tag']}>")
            if k in ("href", "src", "action", "formaction", "xlink:href") and not (v or "").startswith("#"):
                problem(f"<{el['tag']} {k}={v!r}>: a link out of the page")
    titles = [text_of(el) for el in els if el["tag"] == "title"][:1]  # the document's; the drawings' come later
    if not titles or not re.match(r"(PASS|FAIL) \u2014 \d+ tests: ", titles[0]):
        problem(f"the document's title is {titles!r}")
    csp = [el for el in els if el["tag"] == "meta" and el["attrs"].get("http-equiv") == "Content-Security-Policy"]
    if not csp or "default-src 'none'" not in csp[0]["attrs"].get("content", ""):
        problem("no Content-Security-Policy that forbids scripts")

    # A row per package, in the order of the stream, each with a row per test.
    names = [text_of(el) for el in els if el["tag"] == "span" and "name" in el["cls"]]
    want = [p if p else "(no package)" for p in packages]
    if names != want:
        problem(f"package rows {names!r}, the stream has {want!r}")
    # Each row's counts, as the events give them (each test counted as its own result, -parents all): a
    # package that failed with no failed test has one more failed case, or one that did not finish when
    # its stream has no final event.
    counts = [text_of(el) for el in els if el["tag"] == "span" and "counts" in el["cls"]]
    for pkg, got in zip(packages, counts):
        mine = [t.outcome for t in tests if t.pkg == pkg]
        n = {o: mine.count(o) for o in ("pass", "fail", "skip", "unfinished")}
        if final.get(pkg) != "pass" and n["fail"] + n["unfinished"] == 0:
            n["fail" if pkg in final else "unfinished"] += 1
        want = f"{n['pass']} passed, {n['fail']} failed, {n['skip']} skipped"
        if n["unfinished"]:
            want += f", {n['unfinished']} did not finish"
        if not got.startswith(want):
            problem(f"package {pkg!r}: the row says {got!r}, the events {want!r}")
    # A row per test, each package's in the order of the stream, standing one deeper than the nearest of its
    # ancestors (a name before a slash) that has a row of the package's, or at the left when none has.
    cells = [el for el in els if el["tag"] == "td" and "n" in el["cls"]]
    want = []
    for pkg in packages:
        depth = {}
        for t in (t for t in tests if t.pkg == pkg):
            parts = t.name.split("/")
            up = next((depth[a] for a in ("/".join(parts[:k]) for k in range(len(parts) - 1, 0, -1)) if a in depth), -1)
            depth.setdefault(t.name, up + 1)
            want.append((t.name, min(up + 1, 4)))
    got = []
    for el in cells:
        dcls = [c for c in el["cls"] if re.fullmatch(r"d\d", c)]
        got.append((text_of(el), int(dcls[0][1:]) if dcls else 0))
    if got != want:
        problem(f"test rows (name, depth) {got[:40]!r}, the stream gives {want[:40]!r}")

    # Every failed test is shown open, with its output as text.
    failures, failure_ids = {}, {}
    for el in els:
        if el["tag"] == "details" and "failure" in el["cls"]:
            if "open" not in el["attrs"]:
                problem(f"failure {el['attrs'].get('id')} is closed")
            failures.setdefault(text_of(el).split("\n", 1)[0], text_of(el))
            failure_ids[el["attrs"].get("id")] = text_of(el).split("\n", 1)[0]
    shown = "\n".join(failures.values())
    for t in tests:
        if t.outcome not in ("fail", "unfinished"):
            continue
        head = ("--- FAIL: " if t.outcome == "fail" else "--- DID NOT FINISH: ") + t.name + " ("
        mine = [v for k, v in failures.items() if k.startswith(head)]
        if not mine:
            problem(f"no failure shown for {t.name!r} ({t.outcome})")
            continue
        if budget is not None and sum(len(o.encode("utf-8", "surrogateescape")) for o in t.output) > budget:
            # Cut within the budget: the first lines and a note of what was left out.
            first = sgr_free(t.output[0]).strip("\n")[: budget // 2]
            if first not in mine[0] or "bytes left out" not in mine[0] or len(mine[0]) > budget + 200:
                problem(f"{t.name!r}: its output is not cut to {budget} bytes: {mine[0]!r}")
            continue
        for out in t.output:
            text = sgr_free(out).strip("\n")
            if text.isprintable() and text.strip() and text not in mine[0]:
                problem(f"{t.name!r}: its output {text!r} is not in the failure shown")
    if not shown and any(t.outcome == "fail" for t in tests):
        problem("no failures section")

    # A package that failed before any test says so, with a link to its output.
    for el in els:
        if el["tag"] != "details" or "pkg" not in el["cls"]:
            continue
        name = next((text_of(c) for c in els if c["parent"] is el or (c["parent"] and c["parent"]["parent"] is el)
                     if c["tag"] == "span" and "name" in c["cls"]), None)
        pkg = "" if name == "(no package)" else name
        if pkg not in packages or any(t.pkg == pkg for t in tests):
            continue
        text = text_of(el)
        links = [c["attrs"].get("href") for c in els if c["tag"] == "a" and c["parent"] and c["parent"]["parent"] is el]
        if final.get(pkg) == "pass":
            if "No tests ran." not in text:
                problem(f"package {pkg!r} ran no test and passed, its row says {text!r}")
        elif "The package failed before any test ran" not in text or "No tests ran" in text:
            problem(f"package {pkg!r} failed before any test, its row says {text!r}")
        elif not links or not failure_ids.get(links[0][1:], "").startswith(
                ("--- FAIL: (package) (" + name, "--- DID NOT FINISH: (package) (" + name)):
            problem(f"package {pkg!r}: its row links to {links!r}, not to its own failure")

    # The index at the top: every failure shown, in the same order, each linked to its output; the failed
    # tests among them in the order of their results.
    index = [el for el in els if el["tag"] == "li" and el["parent"] and "index" in el["parent"]["cls"]]
    heads = list(failures)
    if bool(index) != bool(heads):
        problem(f"{len(index)} entries in the index of failures, {len(heads)} failures shown")
    named = []
    for li, head in zip(index, heads):
        a = [c for c in els if c["tag"] == "a" and c["parent"] is li]
        target = failure_ids.get(a[0]["attrs"].get("href", "")[1:]) if a else None
        if not a or target is None or not target.split(": ", 1)[1].startswith(text_of(a[0]) + " ("):
            problem(f"index entry {text_of(li)!r} links to {a[0]['attrs'] if a else None}, not to its output")
        elif target != head:
            problem(f"index entry {text_of(li)!r} out of the order of the failures shown")
        else:
            named.append(text_of(a[0]))
    if len(index) != len(heads):
        problem(f"{len(index)} entries in the index, {len(heads)} failures")
    failed = [t.name for t in sorted((t for t in tests if t.outcome == "fail"), key=lambda t: t.ended_at)]
    if [n for n in named if n in failed] != failed and index:
        problem(f"the index lists the failed tests as {named!r}, in the order of their results {failed!r}")

    # The timeline: a bar per test that ran, or the reason there is none.
    bars = [el for el in els if el["tag"] in ("g", "a") and "bar" in el["cls"]]
    if first is None:
        if bars or not any("notimes" in el["cls"] for el in els):
            problem("a stream without times: the page should say why there is no timeline, and draw no bar")
    else:
        if len(bars) != len(tests):
            problem(f"{len(bars)} bars in the timeline for {len(tests)} tests")
        classes = {"pass": "ok", "fail": "ko", "skip": "sk", "unfinished": "nf"}
        order = sorted(tests, key=lambda t: (t.run, t.order))
        ys = {id(bar): set() for bar in bars}
        for el in els:
            if el["tag"] == "rect" and el["parent"] is not None and id(el["parent"]) in ys and \
                    set(el["cls"]) & set(classes.values()):
                ys[id(el["parent"])].add(float(el["attrs"]["y"]))
        lane_ys = sorted({y for v in ys.values() for y in v})
        lane_of = {y: k for k, y in enumerate(lane_ys)}
        in_lane = {}
        for bar, t in zip(bars, order):
            label = text_of(bar)
            if not label.startswith(t.name + " \u2014 ") or classes[t.outcome] not in bar["cls"]:
                problem(f"bar {label[:60]!r} ({bar['cls']}) where {t.name!r} ({t.outcome}) should be")
            bad = t.outcome in ("fail", "unfinished")
            target = failure_ids.get(bar["attrs"].get("href", "#")[1:], "")
            if bad != (bar["tag"] == "a") or (bad and not target.split(": ", 1)[-1].startswith(t.name + " (")):
                problem(f"bar of {t.name!r} ({t.outcome}) links to {bar['attrs'].get('href')!r} ({target!r})")
            if len(ys[id(bar)]) != 1:
                problem(f"bar of {t.name!r} is drawn in {len(ys[id(bar)])} lanes")
                continue
            in_lane.setdefault(lane_of[ys[id(bar)].pop()], []).append(t)
        if tests:
            # No lane holds two tests running at once; there are no more lanes than tests running at once and
            # the depth of their nesting allow, the page's height follows from them.
            for k, mine in in_lane.items():
                spans = sorted((held(s), t.name) for t in mine for s in running_of(t))
                for (a, na), (b, nb) in zip(spans, spans[1:]):
                    if b[0] < a[1]:
                        problem(f"lane {k}: {na!r} and {nb!r} run at once in it")
            most = most_at_once(tests)
            depth = max((t.name.count("/") for t in tests), default=0)
            if len(lane_ys) > most + depth:
                problem(f"{len(lane_ys)} lanes, for at most {most} tests running at once, nested {depth} deep")
            svg = next((el for el in els if el["tag"] == "svg" and "timeline" in el["cls"]), None)
            height = int(svg["attrs"]["height"]) if svg else 0
            if svg is None or height > 2 * 30 + LANE * len(lane_ys):
                problem(f"the timeline is {height} px high for {len(lane_ys)} lanes")
            ticks = [float(el["attrs"]["y"]) for el in els if el["tag"] == "text" and "tick" in el["cls"]]
            if not ticks or max(ticks) < height - 30:
                problem("the time axis is not repeated below the lanes")
            print(f"timeline: {len(tests)} tests in {len(lane_ys)} lanes ({most} at most running at once, nested "
                  f"{depth} deep), {height} px high")

    if hostile:
        # Names and output are there as the stream has them, as text.
        body = "".join(text_of(el) for el in els if el["tag"] == "body")
        for t in tests:
            if t.name.isprintable() and t.name not in body:
                problem(f"the hostile name {t.name!r} is not shown as text")
        for word in ("<script>", "</pre>", "javascript:"):
            if word not in body:
                problem(f"{word!r} is not shown as text")
        if "pwned" in (titles[0] if titles else ""):
            problem("a script of the stream ran")


# --- the console -----------------------------------------------------------------------------------------------
def check_console(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if ":CONSOLE" in line or "Refused to" in line or "Content Security Policy" in line:
                problem("console: " + line.strip())


# --- the screenshot --------------------------------------------------------------------------------------------
def read_png(path):
    """Width, height and rows of RGB triples of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"a PNG this reader does not decode (depth {depth}, colour {colour})")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    bpp = 3 if colour == 2 else 4
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return w, h, rows


def runs(row, sets):
    """Maximal runs of pixels of a row whose colours are of one of `sets` (a name for each set of colours):
    (first x, last x, name)."""
    of = {c: name for name, cs in sets.items() for c in cs}
    out, x = [], 0
    while x < len(row):
        name = of.get(row[x])
        if name is not None:
            start = x
            while x + 1 < len(row) and of.get(row[x + 1]) == name:
                x += 1
            out.append((start, x, name))
        x += 1
    return out


def check_shot(png_path, events_path):
    tests, _, first, _ = read_events(events_path)
    w, h, rows = read_png(png_path)
    colours = set().union(*BAR.values()) | {PAUSED}
    # Bands of rows that hold bar pixels: the timeline's lanes are the last of them (the verdict, the words of
    # outcomes and the legend above share their colours).
    bands, y = [], 0
    while y < h:
        if any(p in colours for p in rows[y]):
            top = y
            while y + 1 < h and any(p in colours for p in rows[y + 1]):
                y += 1
            bands.append((top, y))
        y += 1
    order = sorted(tests, key=lambda t: (t.run, t.order))
    lane_of = lanes_of(order)
    count = max(lane_of) + 1 if lane_of else 0
    if len(bands) < count + 1:
        problem(f"{len(bands)} bands of bar colours in the screenshot, for a legend and {count} lanes")
        return
    legend, bands = bands[-count - 1], bands[-count:]
    legend_colours = {p for y in range(legend[0], legend[1] + 1) for p in rows[y]}
    for outcome, cs in BAR.items():
        if not cs <= legend_colours:
            problem(f"the legend lacks the colours of {outcome}")
    # Places: x = a + b * seconds from the first event, the same a and b for every bar's ends.
    pts = []
    for t in order:
        pts += [(t.run - first, None), (t.end - first, None)]
    sets = dict(BAR)
    found = {}  # lane: runs of its bars' row
    for k, (top, bottom) in enumerate(bands):
        found[k] = runs(rows[top + BAR_ROWS // 2], sets)
    pts = []
    for k in range(count):
        mine = [t for t, lane in zip(order, lane_of) if lane == k]
        if found[k]:
            pts += [(min(t.run for t in mine) - first, found[k][0][0]),
                    (max(t.end for t in mine) - first, found[k][-1][1] + 1)]
    n = len(pts)
    mx, my = sum(p[0] for p in pts) / n, sum(p[1] for p in pts) / n
    b = sum((p[0] - mx) * (p[1] - my) for p in pts) / max(1e-12, sum((p[0] - mx) ** 2 for p in pts))
    a = my - b * mx
    if b <= 0:
        problem(f"bars do not move right with time (scale {b})")
        return
    px = lambda secs: a + b * secs  # noqa: E731

    def near(got, want, what):
        if abs(got - want) > 2:
            problem(f"{what}: at x={got}, the times put it at {want:.1f}")

    tops = [top for top, _ in bands]
    if len({t2 - t1 for t1, t2 in zip(tops, tops[1:])} - {LANE}) > 0:
        problem(f"lanes not {LANE} px apart: {tops}")
    pauses_seen = 0
    for k, (top, bottom) in enumerate(bands):
        mine = [t for t, lane in zip(order, lane_of) if lane == k]
        # The bars' row: each running stretch in its outcome's colours, stretches that meet in one run.
        want = []
        for s0, s1, t in sorted(((s0, s1, t) for t in mine for s0, s1 in running_of(t)), key=lambda e: e[:2]):
            x0, x1 = px(s0 - first), max(px(s1 - first), px(s0 - first) + 1)
            if want and want[-1][2] == t.outcome and x0 - want[-1][1] < 1.5:
                want[-1] = (want[-1][0], x1, t.outcome, want[-1][3] + [t.name])
            else:
                want.append((x0, x1, t.outcome, [t.name]))
        got = found[k]
        if len(got) != len(want):
            problem(f"lane {k}: {len(got)} bars drawn, {len(want)} stretches of {[w[3] for w in want]} in the stream")
            continue
        for (g0, g1, outcome), (w0, w1, wo, names) in zip(got, want):
            near(g0, w0, f"{names}: start")
            near(g1 + 1, w1, f"{names}: end")
            if outcome != wo:
                problem(f"{names}: drawn as {outcome}, the stream says {wo}")
            # Marked by more than colour: a stretch of some width shows its pattern's marks.
            if len(BAR[wo]) > 1 and g1 - g0 >= 12:
                seen = {rows[y][x] for y in range(top, top + BAR_ROWS) for x in range(g0, g1 + 1)}
                if not BAR[wo] <= seen:
                    problem(f"{names}: no pattern in its bar")
        # The paused stretches' row, under the bars: the stretches of the lane's tests together.
        spans = sorted((px(p0 - first), px(p1 - first)) for t in mine for p0, p1 in t.pauses if p1 > p0)
        merged = []
        for x0, x1 in spans:
            if merged and x0 <= merged[-1][1] + 1:
                merged[-1] = (merged[-1][0], max(merged[-1][1], x1))
            else:
                merged.append((x0, x1))
        merged = [m for m in merged if m[1] - m[0] >= 2]
        seen = runs(rows[top + BAR_ROWS + 1], {"paused": {PAUSED}})
        pauses_seen += len(seen)
        if len(seen) != len(merged):
            problem(f"lane {k}: {len(seen)} paused stretches drawn, {len(merged)} in the stream")
            continue
        for (g0, g1, _), (w0, w1) in zip(seen, merged):
            near(g0, w0, f"lane {k}: pause start")
            near(g1 + 1, w1, f"lane {k}: pause end")
        if bottom - top + 1 != BAR_ROWS + (PAUSE_ROWS if merged else 0):
            problem(f"lane {k}: {bottom - top + 1} rows high")
    print(f"screenshot: {len(order)} tests in {count} lanes at their times (x = {a:.1f} + {b:.2f} px/s), "
          f"{pauses_seen} paused stretches")


def check_print(text_path, events_path):
    tests, _, _, _ = read_events(events_path)
    with open(text_path, encoding="utf-8", errors="replace") as f:
        text = re.sub(r"\s+", " ", f.read())
    words = {"pass": "passed", "fail": "failed", "skip": "skipped", "unfinished": "did not finish"}
    for t in tests:
        # The row in its package's table: the name, then the result (nowhere else on the page).
        if not re.search(re.escape(t.name) + " " + words[t.outcome] + " ", text):
            problem(f"the printed page lacks the row of {t.name!r}")


# --- a narrow window -------------------------------------------------------------------------------------------
def check_narrow(png_path):
    """Nothing of the page reaches the right edge of a narrow window: what is wider than the window (the
    charts) scrolls within its own box, and long names and lines wrap."""
    w, h, rows = read_png(png_path)
    edge = 6
    for y in range(h):
        for x in range(w - edge, w):
            if rows[y][x] != (255, 255, 255):
                problem(f"row {y} of the {w} pixel wide window reaches its right edge: {rows[y][x]} at x={x}")
                return


# --- colours ---------------------------------------------------------------------------------------------------
# Simulated colour blindness (Machado, Oliveira and Fernandes 2009, severity 1.0), on linear RGB.
PROTANOPIA = ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216), (-0.003882, -0.048116, 1.051998))
DEUTERANOPIA = ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413), (-0.011820, 0.042940, 0.968881))
OUTCOME_VARS = ("ok", "ko", "sk", "nf", "fl")  # passed, failed, skipped, did not finish, flaky


def to_linear(c):
    c = c / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def from_linear(c):
    c = min(1.0, max(0.0, c))
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def simulate(rgb, m):
    lin = [to_linear(c) for c in rgb]
    return tuple(255 * from_linear(sum(m[i][j] * lin[j] for j in range(3))) for i in range(3))


def lab(rgb):
    """CIELAB (D65) of an sRGB colour."""
    r, g, b = (to_linear(c) for c in rgb)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883
    f = lambda t: t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29  # noqa: E731
    return 116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))


def ciede2000(lab1, lab2):
    (l1, a1, b1), (l2, a2, b2) = lab1, lab2
    cm = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(cm ** 7 / (cm ** 7 + 25 ** 7)))
    a1, a2 = (1 + g) * a1, (1 + g) * a2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    h1 = math.degrees(math.atan2(b1, a1)) % 360 if c1 else 0.0
    h2 = math.degrees(math.atan2(b2, a2)) % 360 if c2 else 0.0
    dh = 0.0 if c1 * c2 == 0 else h2 - h1 if abs(h2 - h1) <= 180 else h2 - h1 - 360 if h2 > h1 else h2 - h1 + 360
    dH = 2 * math.sqrt(c1 * c2) * math.sin(math.radians(dh / 2))
    lm, cpm = (l1 + l2) / 2, (c1 + c2) / 2
    if c1 * c2 == 0:
        hm = h1 + h2
    elif abs(h1 - h2) <= 180:
        hm = (h1 + h2) / 2
    else:
        hm = (h1 + h2 + 360) / 2 if h1 + h2 < 360 else (h1 + h2 - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(hm - 30)) + 0.24 * math.cos(math.radians(2 * hm))
         + 0.32 * math.cos(math.radians(3 * hm + 6)) - 0.20 * math.cos(math.radians(4 * hm - 63)))
    rt = -math.sin(math.radians(60 * math.exp(-(((hm - 275) / 25) ** 2)))) * 2 * math.sqrt(cpm ** 7 / (cpm ** 7 + 25 ** 7))
    sl = 1 + 0.015 * (lm - 50) ** 2 / math.sqrt(20 + (lm - 50) ** 2)
    sc, sh = 1 + 0.045 * cpm, 1 + 0.015 * cpm * t
    return math.sqrt(((l2 - l1) / sl) ** 2 + ((c2 - c1) / sc) ** 2 + (dH / sh) ** 2 + rt * ((c2 - c1) / sc) * (dH / sh))


# Pairs of Sharma, Wu and Dalal's CIEDE2000 test data, with their differences.
CIEDE2000_CASES = [((50, 2.6772, -79.7751), (50, 0, -82.7485), 2.0425), ((50, 0, 0), (50, -1, 2), 2.3669),
                   ((50, 2.5, 0), (73, 25, -18), 27.1492), ((50, 2.5, 0), (50, 0, -2.5), 4.3065),
                   ((60.2574, -34.0099, 36.2677), (60.4626, -34.1751, 39.4387), 1.2644),
                   ((2.0776, 0.0795, -1.135), (0.9033, -0.0636, -0.5514), 0.9082)]


def check_colours(dom_path, least=20):
    for l1, l2, want in CIEDE2000_CASES:
        if abs(ciede2000(l1, l2) - want) > 1e-4:
            problem(f"CIEDE2000 of {l1} and {l2} is {ciede2000(l1, l2):.4f}, not {want}")
    with open(dom_path, encoding="utf-8", errors="replace") as f:
        page = f.read()
    colours = {}
    for name in OUTCOME_VARS:
        m = re.search(r"--" + name + r":#([0-9a-fA-F]{6})\b", page)
        if not m:
            problem(f"no colour --{name} in the page's style")
            continue
        colours[name] = tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4))
    worst = None
    for vision, m in (("normal", None), ("protanopia", PROTANOPIA), ("deuteranopia", DEUTERANOPIA)):
        seen = {k: lab(c if m is None else simulate(c, m)) for k, c in colours.items()}
        names = list(seen)
        for i, p in enumerate(names):
            for q in names[i + 1:]:
                d = ciede2000(seen[p], seen[q])
                worst = min(worst or (d, ""), (d, f"{p}/{q} {vision}"))
                if d < least:
                    problem(f"{p} and {q} are {d:.1f} apart in CIEDE2000 ({vision}), less than {least}")
    # And each outcome but passed carries a pattern over its colour, shown in the legend.
    for name in ("ko", "sk", "nf"):
        if not re.search(r"svg \." + name + r"\{fill:url\(#m-" + name + r"\)", page) or f'id="m-{name}"' not in page:
            problem(f"the bars of {name} have no pattern")
    if worst:
        print(f"colours: {len(colours)} outcomes at least {worst[0]:.1f} apart ({worst[1]})")


# --- layout, as the harness measured it -----------------------------------------------------------------------
def check_layout(dom_path, width):
    with open(dom_path, encoding="utf-8", errors="replace") as f:
        m = re.search(r'<pre id="result">(.*?)</pre>', f.read(), re.S)
    if not m:
        problem("the harness wrote no result")
        return
    r = json.loads(html.unescape(m.group(1)))
    if "error" in r:
        problem("the harness failed: " + r["error"])
        return
    for s in r["small"][:10]:
        problem(f"text smaller than the body's {r['body']} px: {s}")
    if r["scrollWidth"] > width:
        problem(f"the page is {r['scrollWidth']} px wide in a {width} px window")
    for c in r["charts"]:
        if not c["svg"]:
            continue
        if c["overflow"] not in ("auto", "scroll"):
            problem(f"the box of the {c['svg']} chart does not scroll ({c['overflow']})")
        if abs(c["width"] - c["attrWidth"]) > 0.5 or abs(c["height"] - c["attrHeight"]) > 0.5:
            problem(f"the {c['svg']} chart is drawn {c['width']}x{c['height']}, not at its own size "
                    f"{c['attrWidth']}x{c['attrHeight']}")
        if c["scroll"] < c["attrWidth"]:
            problem(f"the {c['svg']} chart is cut: its box scrolls over {c['scroll']} px of {c['attrWidth']}")
    print(f"layout in {width} px: text at least {r['body']} px, page {r['scrollWidth']} px wide, charts " +
          ", ".join(f"{c['svg']} {c['width']:.0f}x{c['height']:.0f} in a {c['box']} px box" for c in r["charts"]
                    if c["svg"]))


def main():
    what, args = sys.argv[1], sys.argv[2:]
    if what == "dom":
        budget = int(args[args.index("--max-output") + 1]) if "--max-output" in args else None
        check_dom(args[0], args[1], "--hostile" in args, budget)
    elif what == "console":
        check_console(args[0])
    elif what == "shot":
        check_shot(args[0], args[1])
    elif what == "print":
        check_print(args[0], args[1])
    elif what == "narrow":
        check_narrow(args[0])
    elif what == "layout":
        check_layout(args[0], int(args[1]))
    elif what == "colours":
        check_colours(args[0], float(args[1]) if len(args) > 1 else 20)
    else:
        sys.exit(f"check_html: unknown check {what}")
    for p in problems:
        print(f"check_html {what} {args[0]}: {p}", file=sys.stderr)
    sys.exit(1 if problems else 0)


main()

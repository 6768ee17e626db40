#!/usr/bin/python3
# Checks a trovel-report page as headless Chromium built and drew it, against the event stream it was made of:
#   check_html.py dom PAGE_DOM EVENTS [--hostile] [--max-output N]    the DOM Chromium dumped (--dump-dom)
#   check_html.py console CHROMIUM_STDERR           no console message, no refused script
#   check_html.py shot PNG EVENTS                    the timeline's bars in a screenshot
#   check_html.py print PDF_TEXT EVENTS              the printed page (pdftotext) holds every test's row
#   check_html.py narrow PNG                         a screenshot of a narrow window: nothing reaches its right edge
# What a page should show is worked out here from the events alone, never from trovel-report's code. Exits 1,
# with the reasons on standard error, when the page shows otherwise.
import datetime
import html.parser
import json
import re
import struct
import sys
import zlib

# The bars' colours, one per outcome, and that of paused stretches (the page's style sheet).
BAR = {"pass": (63, 185, 80), "fail": (232, 74, 62), "skip": (212, 167, 44), "unfinished": (240, 136, 62)}
PAUSED = (160, 174, 192)
# The tags a page is made of: anything else came from the stream.
TAGS = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "p", "nav", "a", "section",
        "details", "summary", "span", "table", "thead", "tbody", "tr", "th", "td", "pre", "div", "svg", "rect", "g",
        "text", "code"}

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
        self.run = self.end = self.elapsed = self.paused_at = None
        self.pauses = []
        self.outcome = "unfinished"
        self.output = []


def read_events(path):
    """The tests of a stream (each run of a name is one test), its packages, and its first and last times."""
    tests, running, packages, last_of = [], {}, [], {}
    final.clear()
    first = last = None
    with open(path, "rb") as f:
        for raw in f:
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
                test.end, test.elapsed = t, ev.get("Elapsed")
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
        el = {"tag": tag, "attrs": attrs, "cls": (attrs.get("class") or "").split(), "text": []}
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
    cells = [text_of(el) for el in els if el["tag"] == "td" and "n" in el["cls"]]
    if sorted(cells) != sorted(t.name for t in tests):
        problem(f"test rows {sorted(cells)!r}, the stream has {sorted(t.name for t in tests)!r}")

    # Every failed test is shown open, with its output as text.
    failures = {}
    for el in els:
        if el["tag"] == "details" and "failure" in el["cls"]:
            if "open" not in el["attrs"]:
                problem(f"failure {el['attrs'].get('id')} is closed")
            failures.setdefault(text_of(el).split("\n", 1)[0], text_of(el))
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

    # The timeline: a bar per test that ran, or the reason there is none.
    bars = [el for el in els if el["tag"] == "g" and "bar" in el["cls"]]
    if first is None:
        if bars or not any("notimes" in el["cls"] for el in els):
            problem("a stream without times: the page should say why there is no timeline, and draw no bar")
    else:
        if len(bars) != len(tests):
            problem(f"{len(bars)} bars in the timeline for {len(tests)} tests")
        classes = {"pass": "ok", "fail": "ko", "skip": "sk", "unfinished": "nf"}
        order = sorted(tests, key=lambda t: (t.run, t.order))
        for bar, t in zip(bars, order):
            label = text_of(bar)
            if not label.startswith(t.name + " \u2014 ") or classes[t.outcome] not in bar["cls"]:
                problem(f"bar {label[:60]!r} ({bar['cls']}) where {t.name!r} ({t.outcome}) should be")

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


def runs(row, colours):
    """Maximal runs of pixels of one colour of `colours` in a row: (first x, last x, colour)."""
    out, x = [], 0
    while x < len(row):
        if row[x] in colours:
            start = x
            while x + 1 < len(row) and row[x + 1] == row[start]:
                x += 1
            out.append((start, x, row[start]))
        x += 1
    return out


def check_shot(png_path, events_path):
    tests, _, first, _ = read_events(events_path)
    w, h, rows = read_png(png_path)
    colours = set(BAR.values()) | {PAUSED}
    # Bands of rows that hold bar pixels; the middle row of each crosses its bar and its paused stretches.
    bands, y = [], 0
    while y < h:
        if any(p in colours for p in rows[y]):
            top = y
            while y + 1 < h and any(p in colours for p in rows[y + 1]):
                y += 1
            bands.append((top, y))
        y += 1
    lanes = [(top, bottom, runs(rows[(top + bottom) // 2], colours)) for top, bottom in bands]
    order = sorted(tests, key=lambda t: (t.run, t.order))
    if len(lanes) != len(order):
        problem(f"{len(lanes)} bars in the screenshot, {len(order)} tests in the stream")
        return
    # Places: x = a + b * seconds from the first event, the same a and b for every bar's ends.
    pts = []
    for (_, _, rs), t in zip(lanes, order):
        pts += [(t.run - first, rs[0][0]), (t.end - first, rs[-1][1] + 1)]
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

    heights = set()
    for (top, bottom, rs), t in zip(lanes, order):
        heights.add(bottom - top)
        near(rs[0][0], px(t.run - first), f"{t.name}: start")
        near(rs[-1][1] + 1, px(t.end - first), f"{t.name}: end")
        active = {c for _, _, c in rs if c != PAUSED}
        if active != {BAR[t.outcome]}:
            problem(f"{t.name}: bar in {active}, the colour of {t.outcome} is {BAR[t.outcome]}")
        seen = [(x0, x1 + 1) for x0, x1, c in rs if c == PAUSED]
        want = [(px(p0 - first), px(p1 - first)) for p0, p1 in t.pauses if px(p1 - first) - px(p0 - first) >= 2]
        if len(seen) != len(want):
            problem(f"{t.name}: {len(seen)} paused stretches drawn, {len(want)} in the stream")
        for (g0, g1), (w0, w1) in zip(seen, want):
            near(g0, w0, f"{t.name}: pause start")
            near(g1, w1, f"{t.name}: pause end")
        for (x0, x1, c), nxt in zip(rs, rs[1:]):
            if nxt[0] != x1 + 1:
                problem(f"{t.name}: a gap in its bar between x={x1} and x={nxt[0]}")
    if len(heights) != 1:
        problem(f"bars of different heights: {sorted(heights)}")
    tops = [top for top, _, _ in lanes]
    if len({b2 - b1 for b1, b2 in zip(tops, tops[1:])}) > 1:
        problem("lanes not evenly spaced")
    print(f"screenshot: {len(lanes)} bars at their times (x = {a:.1f} + {b:.2f} px/s), "
          f"{sum(len(t.pauses) for t in tests)} paused stretches")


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
    else:
        sys.exit(f"check_html: unknown check {what}")
    for p in problems:
        print(f"check_html {what} {args[0]}: {p}", file=sys.stderr)
    sys.exit(1 if problems else 0)


main()

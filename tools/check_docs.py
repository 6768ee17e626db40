#!/usr/bin/env python3
# Runs the examples of the README and the manual pages and compares what the
# programs print with what the documents say they print.
#
#   tools/check_docs.py BINDIR [DOCUMENT...]
#
# An example is a line "$ command" in an indented or fenced block of a
# Markdown file, or between .EX and .EE in a manual page; the lines after it,
# up to the next "$ " line or the end of the block, are its output (standard
# output and standard error together). A command without output lines is run
# as a step of the example and must succeed. The commands of one block run in
# order in one scratch directory, with BINDIR first on PATH, and there is a
# stand-in test program ./demo.test (one passing and one failing test).
# Values that differ from run to run, the date and clock of "Time" (not its
# zone), "Elapsed", and the summary's package and total times, are compared
# as placeholders. Exits 1 on any mismatch.
# The examples of a program that BINDIR lacks (a build left it out) are not
# run: its manual page and the blocks that name it are skipped, and said so.
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

DEMO_TEST = """#!/bin/sh
# A test program in verbose mode: TestA passes, TestB fails.
echo "=== RUN   TestA"
echo "--- PASS: TestA (0.01s)"
echo "=== RUN   TestB"
echo "    want 2, got 3"
echo "--- FAIL: TestB (0.02s)"
echo FAIL
exit 1
"""

ROFF_ESCAPES = [("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\(ga", "`"), ("\\(ti", "~"),
                ("\\(rs", "\\"), ("\\&", ""), ("\\e", "\\"), ("\\ ", " ")]


def unroff(line):
    out = []
    i = 0
    while i < len(line):
        for esc, text in ROFF_ESCAPES:
            if line.startswith(esc, i):
                out.append(text)
                i += len(esc)
                break
        else:
            if line[i] == "\\":
                raise ValueError(f"an escape the checker does not know: {line[i:i + 4]!r} in {line!r}")
            out.append(line[i])
            i += 1
    return "".join(out)


def markdown_blocks(text):
    """The lines of each code block: fenced ones, and indented ones after a blank line."""
    blocks, current, fenced, prev_blank = [], None, False, True
    for line in text.split("\n"):
        if fenced:
            if line.lstrip().startswith("```"):
                blocks.append(current)
                current, fenced = None, False
            else:
                current.append(line)
            continue
        if line.lstrip().startswith("```"):
            if current is not None:
                blocks.append(current)
            current, fenced = [], True
            continue
        if line.startswith("    ") and (current is not None or prev_blank):
            if current is None:
                current = []
            current.append(line[4:])
        elif current is not None and line.strip() == "":
            current.append("")
        else:
            if current is not None:
                blocks.append(current)
            current = None
        prev_blank = line.strip() == ""
    if current is not None:
        blocks.append(current)
    return blocks


def man_blocks(text):
    blocks, current = [], None
    for line in text.split("\n"):
        if line.startswith(".EX"):
            current = []
        elif line.startswith(".EE"):
            blocks.append(current)
            current = None
        elif current is not None:
            current.append(unroff(line))
    return blocks


def examples(block):
    """(command, expected output lines) pairs of one block."""
    result = []
    for line in block:
        if line.startswith("$ "):
            result.append((line[2:], []))
        elif result:
            result[-1][1].append(line)
    for _, out in result:
        while out and out[-1] == "":
            out.pop()
    return result


# A time's date and clock differ from run to run, its zone does not; so do
# the wall-clock times of the summary's package lines (also as -lines
# packages writes them) and its total, which with trovel -t measure the
# conversion.
VARYING = [(re.compile(r'"Time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)"'), r'"Time":"<time>\2"'),
           (re.compile(r'"Elapsed":[0-9.eE+-]+'), '"Elapsed":<elapsed>'),
           (re.compile(r'(?m)^((?:ok      |FAIL    |no tests)  \S+  )\d+\.\d\d s'), r'\1<seconds> s'),
           (re.compile(r'(?m)^((?:ok      |FAIL    |no tests)  \S+  \d+ passed.*\()\d+\.\d\ds\)'), r'\1<seconds>s)'),
           (re.compile(r'(?m)^(Total: .*\) in )\d+\.\d\d s'), r'\1<seconds> s')]


def mask(text):
    for pattern, placeholder in VARYING:
        text = pattern.sub(placeholder, text)
    return text


def run_block(block, bindir, env):
    failures = []
    pairs = examples(block)
    with tempfile.TemporaryDirectory() as scratch:
        demo = Path(scratch, "demo.test")
        demo.write_text(DEMO_TEST)
        demo.chmod(0o755)
        for command, expected in pairs:
            proc = subprocess.run(["bash", "-c", command], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            got = proc.stdout.decode("utf-8", "backslashreplace").rstrip("\n")
            if not expected:
                if proc.returncode != 0:
                    failures.append(f"$ {command}\n  exit status {proc.returncode}:\n{got}")
                continue
            if mask(got) != mask("\n".join(expected)):
                failures.append(f"$ {command}\n--- documented\n" + "\n".join(expected) + "\n--- printed\n" + got)
    return len(pairs), failures


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: tools/check_docs.py BINDIR [DOCUMENT...]")
    bindir = os.path.abspath(sys.argv[1])
    root = Path(__file__).resolve().parent.parent
    docs = [Path(d) for d in sys.argv[2:]] or [root / "README.md", *sorted((root / "docs/man").glob("*.1"))]
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
    env.pop("NO_COLOR", None)
    absent = [p.stem for p in sorted((root / "docs/man").glob("*.1")) if not os.path.exists(os.path.join(bindir, p.stem))]
    names_absent = re.compile(r"(?<![\w./-])(" + "|".join(map(re.escape, absent)) + r")(?![\w-])") if absent else None
    bad = 0
    for doc in docs:
        if doc.suffix == ".1" and doc.stem in absent:
            print(f"{doc.name}: skipped, {doc.stem} is not in {bindir}")
            continue
        text = doc.read_text()
        blocks = man_blocks(text) if doc.suffix == ".1" else markdown_blocks(text)
        count = skipped = 0
        for block in blocks:
            if names_absent and any(names_absent.search(c) for c, _ in examples(block)):
                skipped += 1
                continue
            n, failures = run_block(block, bindir, env)
            count += n
            for f in failures:
                print(f"{doc.name}: example does not match\n{f}\n", file=sys.stderr)
            bad += len(failures)
        if skipped:
            print(f"{doc.name}: {skipped} blocks skipped, they use {', '.join(absent)}, not in {bindir}")
        if count == 0 and not skipped:
            print(f"{doc.name}: no examples found", file=sys.stderr)
            bad += 1
        elif count:
            print(f"{doc.name}: {count} example commands run")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# Writes a large, realistic verbose test transcript to standard output:
# nested tests and subtests, log lines that need escaping, reports, benchmarks.
# With --quiet, a quiet and mostly passing run instead: long plain log lines,
# few escapes, few failures.
#   gen_transcript.py [--quiet] [BYTES]
import random
import sys

args = [a for a in sys.argv[1:] if a != "--quiet"]
quiet = len(args) != len(sys.argv) - 1
target = int(args[0]) if args else 48 * 1000 * 1000
rng = random.Random(1)
out = sys.stdout
written = 0

# Mostly plain words; now and then one that needs escaping in JSON.
PLAIN = ["alpha", "beta", "gamma", "request", "reply", "handler", "connection", "timeout", "retrying",
         "path/to/file", "0x1f", "ok", "err=EOF", "42", "3.14159", "value", "expected", "got", "status"]
SPECIAL = ["<nil>", "&", "\"quoted\"", "tab\there", "caf\u00e9", "na\u00efve", "\u2192", "\u65e5\u672c",
           "<b>bold</b>", "x&y", "\\back\\slash", "\u00a0", "\u2028", "bell\x07"]
WORDS = PLAIN * (300 if quiet else 6) + SPECIAL


def emit(line):
    global written
    data = line + "\n"
    written += len(data.encode("utf-8"))
    out.write(data)


def log(indent, name):
    count = rng.randint(20, 60) if quiet else rng.randint(3, 14)
    words = " ".join(rng.choice(WORDS) for _ in range(count))
    emit("    " * indent + f"{name.split('/')[-1].lower()}.t:{rng.randint(10, 900)}: {words}")


def result(indent, name, status):
    emit("    " * indent + f"--- {status}: {name} ({rng.randint(0, 3000) / 100:.2f}s)")


def run_test(name, depth):
    emit(f"=== RUN   {name}")
    if rng.random() < 0.2:
        emit(f"=== PAUSE {name}")
        emit(f"=== CONT  {name}")
    subs = [f"{name}/case_{i}" for i in range(rng.randint(0, 4))] if depth < 2 else []
    for _ in range(rng.randint(2, 12) if quiet else rng.randint(0, 4)):
        log(depth + 1, name)
    reports = []
    for sub in subs:
        reports.extend(run_test(sub, depth + 1))
    status = rng.choices(["PASS", "FAIL", "SKIP"], [998, 1, 1] if quiet else [90, 5, 5])[0]
    return [(depth, name, status)] + reports


def benchmark(i):
    name = f"BenchmarkCodec{i}/size={rng.choice([16, 256, 4096])}-8"
    emit(f"{name}   \t{rng.randint(1000, 9000000):>10}\t{rng.randint(10, 90000):>10} ns/op\t"
         f"{rng.randint(0, 4096):>6} B/op\t{rng.randint(0, 40):>4} allocs/op")
    if rng.random() < 0.3:
        emit(f"--- BENCH: {name}")
        log(1, name)


n = 0
while written < target:
    n += 1
    if n % 50 == 0:
        benchmark(n)
        continue
    for depth, name, status in run_test(f"TestUnit{n}", 0):
        result(depth, name, status)
        if status != "PASS":
            log(depth + 1, name)
emit("FAIL")
emit(f"FAIL\texample.com/pkg\t{rng.randint(1, 99)}.{rng.randint(0, 999):03d}s")

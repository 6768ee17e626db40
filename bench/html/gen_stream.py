#!/usr/bin/python3
# Writes the event stream of a large parallel run for the page's benchmark: TESTS tests over 8 workers, each
# test paused and continued once when it is parallel (one in four), OUTPUT_BYTES of output spread evenly over
# them in lines of about 100 bytes, one test in FAIL_EVERY failing; the times are those of the simulated run,
# from a fixed start, so that every run of the benchmark draws the same page.
#   python3 bench/html/gen_stream.py TESTS OUTPUT_BYTES [FAIL_EVERY] >events.json
import heapq
import json
import random
import sys

tests, output_bytes = int(sys.argv[1]), int(sys.argv[2])
fail_every = int(sys.argv[3]) if len(sys.argv) > 3 else 100
rng = random.Random(20000)
lines_per_test = max(1, output_bytes // tests // 100)
w = sys.stdout.write
pkg = "example.com/big"


def stamp(t):
    s = int(t)
    return "2026-03-04T%02d:%02d:%02d.%06d+00:00" % (10 + s // 3600, s // 60 % 60, s % 60, int((t - s) * 1e6))


def ev(t, action, test=None, output=None, elapsed=None):
    e = {"Time": stamp(t), "Action": action, "Package": pkg}
    if test:
        e["Test"] = test
    if elapsed is not None:
        e["Elapsed"] = round(elapsed, 3)
    if output is not None:
        e["Output"] = output
    w(json.dumps(e, separators=(",", ":")) + "\n")


workers = [(0.0, i) for i in range(8)]
events = []  # (time, seq, args) of every event, written in time order at the end of each test
seq = 0
for i in range(tests):
    free, worker = heapq.heappop(workers)
    name = "TestBig%05d" % i
    length = rng.uniform(0.01, 2.0)
    start, end = free, free + length
    evs = [(start, "run", name, None, None)]
    if i % 4 == 0:
        pause, cont = start + length * 0.2, start + length * 0.6
        evs += [(pause, "pause", name, None, None), (cont, "cont", name, None, None)]
    for k in range(lines_per_test):
        evs.append((start + length * (k + 0.5) / (lines_per_test + 1), "output", name,
                    "    big_test.zu:%d: line %06d of %s %s\n" % (k, k, name, "x" * 50), None))
    failed = i % fail_every == fail_every - 1
    evs.append((end, "fail" if failed else "pass", name, None, length))
    for e in evs:
        events.append((e[0], seq, e))
        seq += 1
    heapq.heappush(workers, (end, worker))
    # Write what can no longer be preceded by a later test's events: before the earliest free worker.
    horizon = min(t for t, _ in workers)
    events.sort()
    cut = 0
    while cut < len(events) and events[cut][0] <= horizon:
        cut += 1
    for t, _, e in events[:cut]:
        ev(t, e[1], e[2], e[3], e[4])
    del events[:cut]
for t, _, e in sorted(events):
    ev(t, e[1], e[2], e[3], e[4])
last = max(t for t, _ in workers)
ev(last, "output", None, "FAIL\n")
ev(last, "fail", None, None, last)

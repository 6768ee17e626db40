#!/usr/bin/python3
# Gives an event stream fixed times, so that a page drawn from it looks the same on every run: each event's
# Time becomes START plus a clock that advances, at every event other than output, by a step that varies
# from event to event (0.10 s to 0.70 s, by a fixed rule), so that places on a timeline follow the times
# and not the count of events. The event lines are otherwise kept as they are.
#   python3 tools/fixed_times.py [START] <events.json >timed.json      (START: 2026-03-04T10:00:00Z)
import datetime
import json
import sys

start = datetime.datetime.fromisoformat((sys.argv[1] if len(sys.argv) > 1 else "2026-03-04T10:00:00+00:00")
                                        .replace("Z", "+00:00"))
millis = 0
k = 0
for line in sys.stdin.buffer:
    # The stream's own bytes are kept: only the Time field is replaced.
    text = line.decode("utf-8", "surrogateescape")
    ev = json.loads(text)
    if ev.get("Action") != "output":
        if k > 0:
            millis += 100 + (k * 7) % 13 * 50
        k += 1
    t = start + datetime.timedelta(milliseconds=millis)
    stamp = t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03d" % (t.microsecond // 1000) + t.strftime("%z")
    stamp = stamp[:-2] + ":" + stamp[-2:]

    old = '"Time":"' + ev["Time"] + '"' if "Time" in ev else None
    if old and old in text:
        text = text.replace(old, '"Time":"' + stamp + '"', 1)
    else:
        text = '{"Time":"' + stamp + '",' + text[1:]
    sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape"))

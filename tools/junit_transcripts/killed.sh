#!/bin/sh
# A test program that reports a test, starts another and is killed by a
# signal in its middle, as a time-out would end it.
printf '=== RUN   TestQuick\n--- PASS: TestQuick (0.00s)\n=== RUN   TestSlow\n'
printf '    slow_test.zu:4: still waiting\n'
kill -"${1:-KILL}" $$

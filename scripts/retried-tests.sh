#!/usr/bin/env bash
# Names every test that failed its first try and passed its second in a ctest run with
# --repeat until-pass:2, from that run's Testing/Temporary/LastTest.log: ctest's own summary
# counts such a test as passed and says nothing of its failure.
#
# Usage: retried-tests.sh LAST_TEST_LOG
#
# The log holds one block per try, written whole when the try ends:
#   N/M Test: <name>
#   ...
#   Output:
#   ----------
#   <the test's output>
#   <end of output>
#   ...
#   Test Passed.   (or Test Failed.)
# The test's own output is skipped, so that nothing it prints is taken for a result.
set -euo pipefail

log=${1:?usage: retried-tests.sh LAST_TEST_LOG}
if [ ! -r "$log" ]; then
  echo "Cannot tell which tests needed a second run: no $log"
  exit 0
fi

awk '
  state == "output" { if ($0 == "<end of output>") state = "result"; next }
  state == "result" && /^Test (Passed|Failed)\./ {
    if ($0 ~ /^Test Passed/) {
      if (failed[name] && !(name in retried)) { retried[name] = 1; order[++count] = name }
    } else {
      failed[name] = 1
    }
    state = ""
    next
  }
  /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; state = "header"; next }
  state == "header" && $0 == "Output:" { state = "output"; next }
  END {
    if (count == 0) { print "No test needed a second run."; exit }
    print "Tests that needed a second run (" count "):"
    for (i = 1; i <= count; ++i) print "  " order[i]
  }
' "$log"

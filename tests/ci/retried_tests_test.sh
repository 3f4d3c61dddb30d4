#!/usr/bin/env bash
# scripts/retried-tests.sh against a real ctest run with --repeat until-pass:2: a project of
# tests that pass, fail once (by exit status, a crash, a timeout), fail twice, and print lines
# that look like ctest's own; only those that failed once are named, each once.
#
# Usage: retried_tests_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fails the first time it runs (a marker file remembers), then passes.
once() { echo "if [ -e $work/$1 ]; then exit 0; fi; touch $work/$1; $2"; }
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(retried NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails.twice COMMAND false)
add_test(NAME "Suite.FailsOnce" COMMAND sh -c "$(once a 'exit 1')")
add_test(NAME crashes_once COMMAND sh -c "$(once b 'kill -SEGV \$\$')")
add_test(NAME times_out_once COMMAND sh -c "$(once c 'sleep 5')")
set_tests_properties(times_out_once PROPERTIES TIMEOUT 1)
# Its output, read as the log's own lines, would be a test "fake" that failed and then passed.
add_test(NAME prints_lookalikes COMMAND sh -c "printf '1/9 Test: fake\\\\nTest Failed.\\\\n'")
CMAKE
cmake -S "$work" -B "$work/build" -G Ninja >/dev/null
status=0
(cd "$work/build" && ctest -j 4 --repeat until-pass:2 >"$work/ctest.out" 2>&1) || status=$?
if [ "$status" -eq 0 ]; then
  echo "FAIL: ctest passed although fails.twice failed twice"
  exit 1
fi
actual=$(bash "$source_dir/scripts/retried-tests.sh" "$work/build/Testing/Temporary/LastTest.log")
expected="Tests that needed a second run (3):
  Suite.FailsOnce
  crashes_once
  times_out_once"
# The order is that of the second tries' ends; compare as sets, the header as is.
if [ "$(head -1 <<<"$actual")" != "$(head -1 <<<"$expected")" ] ||
  [ "$(tail -n +2 <<<"$actual" | sort)" != "$(tail -n +2 <<<"$expected" | sort)" ]; then
  echo "FAIL: expected:"
  echo "$expected"
  echo "got:"
  echo "$actual"
  cat "$work/ctest.out"
  exit 1
fi

# A run that needed no second try says so.
(cd "$work/build" && ctest -R '^passes$' --repeat until-pass:2 >/dev/null)
actual=$(bash "$source_dir/scripts/retried-tests.sh" "$work/build/Testing/Temporary/LastTest.log")
if [ "$actual" != "No test needed a second run." ]; then
  echo "FAIL: a clean run: $actual"
  exit 1
fi
echo "PASS"

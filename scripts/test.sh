#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite on a normal build; the
# README's release build for a real portal, its unit tests and its Debian package; then the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Each stage's time, so that a CI log shows where the run's time goes.
stage_start=$SECONDS
stage_done() {
  echo "test.sh: $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

bash scripts/setup.sh
stage_done setup

bash scripts/configure.sh dev
cmake --build --preset dev -j "$jobs"
stage_done "dev build"
# Tests that drive a real browser or X server get one retry: a loaded machine can miss a
# deadline once; a real fault fails twice. Every test that needed the retry is named after
# ctest's own summary, so that none goes unseen; the run's status stays ctest's.
rm -f build/dev/Testing/Temporary/LastTest.log
status=0
ctest --preset dev -j "$jobs" --timeout 600 --repeat until-pass:2 || status=$?
bash scripts/retried-tests.sh build/dev/Testing/Temporary/LastTest.log
stage_done "dev tests"
if [ "$status" -ne 0 ]; then exit "$status"; fi

bash scripts/release-check.sh
stage_done "release check"

bash scripts/configure.sh asan
# The sanitizer build runs the unit tests alone, so it builds only the programs they run (as the
# dev build lists them); a unit program missing from it fails the build by name.
unit_programs=$(bash scripts/unit-test-programs.sh build/dev)
# shellcheck disable=SC2086 # one target name a line
cmake --build --preset asan -j "$jobs" --target $unit_programs
stage_done "asan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs" --timeout 600
stage_done "asan tests"
